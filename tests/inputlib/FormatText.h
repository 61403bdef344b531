#pragma once

#include "inputlib/ZQXStrFormat.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace testsupport {

// One run of the in-house printf: the text written (all of it, embedded NUL
// characters too) and the result.
template <typename CharT>
struct Formatted {
    std::basic_string<CharT> text;
    std::uint64_t result;
};

template <typename CharT>
Formatted<CharT> formatV(std::uint64_t size, const CharT* format, va_list args) {
    std::basic_string<CharT> out(size, CharT('\x7F'));
    const std::uint64_t result = ZQXStrFormatV(size == 0 ? nullptr : &out[0], size, format, args);
    const std::uint64_t written = result < size ? result : (size == 0 ? 0 : size - 1);
    // What was written ends at the terminator when the output was too small.
    return {result < size ? out.substr(0, result) : std::basic_string<CharT>(out.c_str()).substr(0, written),
            result};
}

inline Formatted<char> formatNarrowV(std::uint64_t size, const char* format, va_list args) {
    return formatV(size, format, args);
}

inline Formatted<wchar_t> formatWideV(std::uint64_t size, const wchar_t* format, va_list args) {
    return formatV(size, format, args);
}

inline Formatted<char> formatNarrow(std::uint64_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    auto formatted = formatNarrowV(size, format, args);
    va_end(args);
    return formatted;
}

inline Formatted<wchar_t> formatWide(std::uint64_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    auto formatted = formatWideV(size, format, args);
    va_end(args);
    return formatted;
}

// The text of a format with room to spare.
inline std::string narrowText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    auto formatted = formatNarrowV(4096, format, args);
    va_end(args);
    return formatted.text;
}

inline std::wstring wideText(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    auto formatted = formatWideV(4096, format, args);
    va_end(args);
    return formatted.text;
}

inline std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace testsupport
