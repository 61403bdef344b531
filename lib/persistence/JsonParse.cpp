#include "persistence/JsonParse.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace persistence {

namespace detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a number outside a double's range: whether it is too large rather
// than too close to zero. Such numbers lie hundreds of decimal orders away
// from 1, so the order of the first significant digit plus the exponent
// tells them apart.
bool beyondTheLargest(const char* first, const char* last) {
    const auto nonZero = [](char c) { return c != '0'; };
    const char* integerEnd = std::find_if_not(first, last, isDigit);
    const char* leading = std::find_if(first, integerEnd, nonZero);
    long long order = integerEnd - leading;
    const char* p = integerEnd;
    if (p != last && *p == '.') {
        const char* fraction = p + 1;
        p = std::find_if_not(fraction, last, isDigit);
        if (leading == integerEnd) {
            order = -(std::find_if(fraction, p, nonZero) - fraction);
        }
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != last && *p == '-';
        p += (p != last && (*p == '-' || *p == '+')) ? 1 : 0;
        for (; p != last && isDigit(*p) && exponent < 1000000; ++p) {
            exponent = exponent * 10 + (*p - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    return order + exponent > 0;
}

}  // namespace

Number readNumber(const char* text, std::size_t length) {
    const char* first = text;
    const char* last = text + length;
    const bool minus = first != last && *first == '-';
    const char* digits = first + (minus ? 1 : 0);
    Number number;
    // An integer that fits 64 bits is one, in the smallest kind that holds it.
    if (std::none_of(digits, last, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
        std::uint64_t magnitude = 0;
        const auto parsed = std::from_chars(digits, last, magnitude);
        const std::uint64_t lowest64 = std::uint64_t{1} << 63;
        if (parsed.ec == std::errc() && parsed.ptr == last && (!minus || magnitude <= lowest64)) {
            if (!minus) {
                number.kind = magnitude <= std::numeric_limits<std::uint32_t>::max() ? Number::Kind::Uint
                                                                                     : Number::Kind::Uint64;
                number.unsignedInteger = magnitude;
            } else {
                number.kind = magnitude <= (std::uint64_t{1} << 31) ? Number::Kind::Int : Number::Kind::Int64;
                number.integer = magnitude == lowest64 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
            }
            return number;
        }
    }
    const auto parsed = std::from_chars(first, last, number.real);
    if (parsed.ec == std::errc::result_out_of_range) {
        if (beyondTheLargest(digits, last)) {
            number.kind = Number::Kind::TooLarge;
            return number;
        }
        number.real = minus ? -0.0 : 0.0;
    }
    number.kind = Number::Kind::Double;
    return number;
}

}  // namespace detail

const char* parseErrorText(rapidjson::ParseErrorCode code) {
    // The handler of parseJson ends a parse itself only for nesting beyond
    // the limit (a number too large is told as RapidJSON tells it).
    if (code == rapidjson::kParseErrorTermination) {
        return "The document nests arrays and objects too deeply.";
    }
    return rapidjson::GetParseError_En(code);
}

}  // namespace persistence
