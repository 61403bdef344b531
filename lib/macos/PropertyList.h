#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// A property-list value: the strings, booleans, integers, arrays and
// dictionaries that launchd job files are made of.
class PlistValue {
public:
    enum class Type { String, Boolean, Integer, Array, Dictionary };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    PlistValue() : _type(Type::Dictionary) {}
    PlistValue(std::string text) : _type(Type::String), _text(std::move(text)) {}
    PlistValue(const char* text) : _type(Type::String), _text(text) {}
    PlistValue(bool flag) : _type(Type::Boolean), _flag(flag) {}
    PlistValue(std::int64_t number) : _type(Type::Integer), _integer(number) {}
    PlistValue(Array elements) : _type(Type::Array), _elements(std::move(elements)) {}
    PlistValue(Dictionary members) : _type(Type::Dictionary), _members(std::move(members)) {}

    Type type() const { return _type; }
    const std::string& text() const { return _text; }
    bool flag() const { return _flag; }
    std::int64_t integer() const { return _integer; }
    const Array& elements() const { return _elements; }
    const Dictionary& members() const { return _members; }
    Dictionary& members() { return _members; }

    // The member of a dictionary, or nullptr.
    const PlistValue* find(const std::string& key) const;

    // The same type holding the same content.
    bool operator==(const PlistValue& other) const;
    bool operator!=(const PlistValue& other) const { return !(*this == other); }

private:
    Type _type;
    std::string _text;
    bool _flag = false;
    std::int64_t _integer = 0;
    Array _elements;
    Dictionary _members;
};

// The XML form that Foundation writes: dictionary keys in sorted order, tabs
// for indentation. Written in place; false when the file cannot be written
// or a string or key holds a zero byte, which XML cannot carry (the file is
// then left as it was).
bool writePropertyList(const std::string& path, const PlistValue& root);
std::string toXmlPropertyList(const PlistValue& root);

// Reads an XML property list; nothing when the file is missing or is not one
// (a string or key holding a zero character is not), or when its elements
// nest more than 512 levels deep.
std::optional<PlistValue> readPropertyList(const std::string& path);

}  // namespace macos
