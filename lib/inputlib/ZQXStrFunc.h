#pragma once

// The in-house runtime's bounded text functions. Every function that writes
// follows the bounded-output convention (ZQXBoundedOutput.h): the result is
// the length written when everything fitted, else the full length plus one; a
// null output of size 0 only measures. A length of ZQX_NPOS means "up to the
// terminator"; a null input is the empty text. The runtime's ANSI text is
// UTF-8, so the ANSI conversions are the UTF-8 ones.

#include "inputlib/ZQXDefs.h"

#include <cstdint>

std::uint64_t ZQXStrLen(char const* text);
std::uint64_t ZQXStrLen(wchar_t const* text);

// Wide (32-bit characters) to UTF-8 in the forms of RFC 2279, one to six
// bytes a character; a character whose bytes do not all fit ends the output.
std::uint64_t ZQXStrEncodeUTF8(char* out, std::uint64_t outSize, wchar_t const* text, std::uint64_t length);
// UTF-8 to wide; a byte that starts no well-formed sequence becomes "?".
std::uint64_t ZQXStrDecodeUTF8(wchar_t* out, std::uint64_t outSize, char const* text, std::uint64_t length);
std::uint64_t ZQXStrEncodeANSI(char* out, std::uint64_t outSize, wchar_t const* text, std::uint64_t length);
std::uint64_t ZQXStrDecodeANSI(wchar_t* out, std::uint64_t outSize, char const* text, std::uint64_t length);

// The text with every occurrence of the pattern replaced, scanning left to
// right without overlaps. Output is written in whole pieces (the text before
// an occurrence, the replacement, the rest). An empty source gives 0; an
// empty pattern copies the text unchanged.
std::uint64_t ZQXStrReplace(char* out, std::uint64_t outSize, char const* text, std::uint64_t length,
                            char const* pattern, std::uint64_t patternLength, char const* replacement,
                            std::uint64_t replacementLength);

// The bytes of the character that starts at the pointer in the current
// locale: 1 for a byte below 0x80 and whenever the locale cannot tell.
int ZQXCharMBLen(char const* text);

// One character at a time, for the formatter: the bytes of one character
// (at most 6, into `bytes`), and one decoding step over at most `remaining`
// bytes (at least 1), which answers the bytes consumed.
int ZQXUtf8EncodeChar(std::uint32_t character, char bytes[6]);
std::uint64_t ZQXUtf8DecodeStep(char const* text, std::uint64_t remaining, std::uint32_t* character);
