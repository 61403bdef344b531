#pragma once

// The in-house printf, narrow (UTF-8 output) and wide. Its grammar is that of
// the msvcrt printf family, not POSIX: without a prefix and with l an integer
// is 32 bits (ll, I, I64 and %p 64), %s and %c take text of the engine's own
// width and %S and %C of the other (h fixes narrow, l and w wide), a null
// string prints nothing, %Z prints a counted string, %p is sixteen upper-case
// hexadecimal digits, %a is %f, exponents have three digits, %g always drops
// trailing zeros, and a character that does not fit the grammar inside a
// conversion (n, z, j, t among them) ends the whole formatting there.
// Bounded-output convention (ZQXBoundedOutput.h).

#include <cstdarg>
#include <cstdint>

std::uint64_t ZQXStrFormatV(char* out, std::uint64_t outSize, char const* format, va_list args);
std::uint64_t ZQXStrFormatV(wchar_t* out, std::uint64_t outSize, wchar_t const* format, va_list args);
std::uint64_t ZQXStrFormat(char* out, std::uint64_t outSize, char const* format, ...);
std::uint64_t ZQXStrFormat(wchar_t* out, std::uint64_t outSize, wchar_t const* format, ...);

// The argument of "%Z": a counted string, its length in bytes; with the
// prefix w the text is wide (the length divided by 4 characters).
struct ZQXCountedString {
    std::int16_t Length;
    std::uint16_t MaximumLength;
    void* Buffer;
};
