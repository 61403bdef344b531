#pragma once

#include <rapidjson/allocators.h>
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <set>
#include <string>

namespace common::jsonparams {

// Documents of parameter files and attributes. The allocator frees replaced
// values, so a layer that is written for months does not grow.
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::CrtAllocator>;
using Value = Document::ValueType;

// The member of an object named exactly key (embedded zero bytes included).
template <typename Object>
auto findMember(Object& object, const std::string& key) {
    const Value name(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
    return object.FindMember(name);
}

// The text of the member named key of an object (see toText), or the
// default when there is no such member or the value is not an object.
std::string memberText(const Value& object, const std::string& key, const std::string& defaultValue);
bool hasMember(const Value& object, const std::string& key);
// The names of an object's members; none for another value.
std::set<std::string> memberNames(const Value& object);

// How a JSON member reads as a parameter: strings as they are, booleans as
// "true"/"false", integers in decimal, other numbers as a default text stream
// writes a double (six significant digits), null as "(null)", objects and
// arrays as their pretty JSON text.
std::string toText(const Value& value);

// How a parameter text is stored: a whole decimal integer that fits 64 signed
// bits as a number (unsigned unless it has a minus sign), else a whole finite
// decimal floating-point number as a double, else a string. Texts with blanks
// around a number, "inf" or "nan" stay strings, so the file always stays
// valid JSON.
Value fromText(const std::string& text, Document::AllocatorType& allocator);

// The value printed by the pretty writer: four blanks of indentation, a
// member per line.
std::string prettyText(const Value& value);

// Parses a parameter file's or attribute's text (persistence::parseJson):
// strictly, refusing nesting beyond the limit, and reading numbers at full
// precision so that a double saved and read back keeps its value.
rapidjson::ParseResult parse(Document& document, const std::string& text);

// RapidJSON's English text for a parse error, "Unknown error." for a code it
// does not know, and a text of its own for nesting beyond the limit.
const char* parseErrorText(rapidjson::ParseErrorCode code);

}  // namespace common::jsonparams
