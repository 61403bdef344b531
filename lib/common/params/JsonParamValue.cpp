/*
 * Converts parameter texts to JSON values and back. On the way in, two strict scanners classify
 * the text before any conversion, so a partly numeric text is never cut down to its number; on the
 * way out, toText picks a form by the value's type. The round trip keeps the value rather than the
 * spelling: "+5" comes back as "5". The member functions build on findMember and accept a value
 * that is not an object, while parsing is handed to persistence.
 */
#include "common/params/JsonParamValue.h"

#include "persistence/JsonParse.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

namespace common::jsonparams {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, then digits, and nothing else.
bool isDecimalInteger(const std::string& text) {
    // The test that follows catches both an empty text and a lone sign: i is 0 with size 0, or 1
    // with size 1.
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// An optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent with at least one digit; nothing else.
bool isDecimalFloat(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "-"
    // do not.
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        // An exponent mark needs digits after it: "1e5" passes, "1e" and "1e+" are refused and end
        // up as strings.
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    // Anything left over, such as the blank in "1.5 " or the x in "0x10", makes the text no
    // number.
    return i == n;
}

template <typename T>
std::string streamText(T value) {
    // The default precision rounds: 0.1234567 gives "0.123457" and 1000000.0 gives "1e+06". The
    // classic locale keeps the decimal point a point, whatever the global locale is.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace

std::string memberText(const Value& object, const std::string& key, const std::string& defaultValue) {
    // FindMember may only be called on an object, so this test has to come first.
    if (!object.IsObject()) {
        return defaultValue;
    }
    const auto member = findMember(object, key);
    return member == object.MemberEnd() ? defaultValue : toText(member->value);
}

bool hasMember(const Value& object, const std::string& key) {
    return object.IsObject() && findMember(object, key) != object.MemberEnd();
}

std::set<std::string> memberNames(const Value& object) {
    std::set<std::string> names;
    if (object.IsObject()) {
        for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
            // Names that occur twice in the object collapse into one here, and a lookup by that
            // name finds the first of them.
            names.emplace(member->name.GetString(), member->name.GetStringLength());
        }
    }
    return names;
}

std::string toText(const Value& value) {
    if (value.IsNull()) {
        return "(null)";
    }
    if (value.IsBool()) {
        return value.GetBool() ? "true" : "false";
    }
    if (value.IsString()) {
        return std::string(value.GetString(), value.GetStringLength());
    }
    if (value.IsInt()) {
        return std::to_string(value.GetInt());
    }
    if (value.IsUint()) {
        return std::to_string(value.GetUint());
    }
    if (value.IsInt64()) {
        return std::to_string(value.GetInt64());
    }
    if (value.IsUint64()) {
        return std::to_string(value.GetUint64());
    }
    if (value.IsDouble()) {
        return streamText(value.GetDouble());
    }
    if (value.IsObject() || value.IsArray()) {
        return prettyText(value);
    }
    return "(invalid)";
}

Value fromText(const std::string& text, Document::AllocatorType& allocator) {
    if (isDecimalInteger(text)) {
        // from_chars takes a minus sign but no plus, so a leading plus is stepped over.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const char* last = text.data() + text.size();
        std::int64_t number = 0;
        const auto result = std::from_chars(first, last, number);
        // "9223372036854775808" is one above the signed 64-bit limit: from_chars reports it as out
        // of range and the text goes on to the double branch, from where it reads back as
        // "9.22337e+18".
        if (result.ec == std::errc() && result.ptr == last) {
            Value value;
            // Without a minus sign the number is at least 0, so the cast to unsigned keeps its
            // value.
            if (text.find('-') == std::string::npos) {
                value.SetUint64(static_cast<std::uint64_t>(number));
            } else {
                value.SetInt64(number);
            }
            return value;
        }
    }
    if (isDecimalFloat(text)) {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        double number = 0;
        in >> number;
        // A number too large for a double, such as "1e999", fails here and is kept as a string
        // with its spelling intact.
        if (!in.fail() && std::isfinite(number)) {
            return Value(number);
        }
    }
    // Copies the text into the allocator, so the value does not depend on the caller's string.
    return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

std::string prettyText(const Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

rapidjson::ParseResult parse(Document& document, const std::string& text) {
    return persistence::parseJson(document, text.data(), text.size());
}

const char* parseErrorText(rapidjson::ParseErrorCode code) {
    return persistence::parseErrorText(code);
}

}  // namespace common::jsonparams
