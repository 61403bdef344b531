/*
 * Demangles a run-time type name into a malloc'd buffer freed by the destructor, and points the
 * result into it, or into the caller's string when demangling fails, so that string has to outlive
 * the object.
 */
#include "persistence/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace persistence {

namespace {

const char* skipPrefix(const char* text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0 ? text + length : text;
}

}  // namespace

scoped_undecorated_name_base::scoped_undecorated_name_base(const char* mangledName)
    : _demangled(abi::__cxa_demangle(mangledName, nullptr, nullptr, nullptr)) {
    // A name the demangler does not take is used as it stands.
    const char* name = _demangled != nullptr ? _demangled : mangledName;
    name = skipPrefix(skipPrefix(name, "class "), "struct ");
    const char* lastColon = std::strrchr(name, ':');
    // In "persistence::Ping" the last colon is at index 12, so the name starts at 13.
    _name = lastColon != nullptr ? lastColon + 1 : name;
}

scoped_undecorated_name_base::~scoped_undecorated_name_base() {
    std::free(_demangled);
}

}  // namespace persistence
