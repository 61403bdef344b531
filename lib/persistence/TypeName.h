#pragma once

#include <string>
#include <typeinfo>

namespace persistence {

// The unqualified name of a type ("Ping" for interprocess::protocol::Ping),
// from the mangled name that run-time type information gives: demangled
// into a buffer this object owns, then everything up to the last ':'
// dropped. Namespaces are dropped, so the alternatives of one variant need
// names of their own.
class scoped_undecorated_name_base {
public:
    explicit scoped_undecorated_name_base(const char* mangledName);
    ~scoped_undecorated_name_base();
    scoped_undecorated_name_base(const scoped_undecorated_name_base&) = delete;
    scoped_undecorated_name_base& operator=(const scoped_undecorated_name_base&) = delete;

    const char* name() const { return _name; }

private:
    char* _demangled;
    const char* _name;
};

// The name a variant alternative is tagged with, worked out once per type.
template <typename T>
const std::string& undecoratedTypeName() {
    static const std::string name = scoped_undecorated_name_base(typeid(T).name()).name();
    return name;
}

}  // namespace persistence
