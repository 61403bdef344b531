/*
 * Converts text between wide characters and UTF-8, replaces substrings and measures strings,
 * writing into memory the caller supplies. Inputs with a length first pass through lengthOf, then
 * the conversions loop over the single-character encode and decode routines. Their output goes
 * through a TZQXBoundedOutput, whose Finish supplies the return value. A caller that needs the
 * size first, as TZQXStringBuffer does, runs the same call twice: once with a null output, then
 * with the real one.
 */
#include "inputlib/ZQXStrFunc.h"

#include "inputlib/ZQXBoundedOutput.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

template <typename CharT>
std::uint64_t lengthOf(CharT const* text, std::uint64_t length) {
    // Null wins over an explicit length, so the loops below never read through a null text even
    // when the caller passes a count.
    if (text == nullptr) {
        return 0;
    }
    return length == ZQX_NPOS ? ZQXStrLen(text) : length;
}

}  // namespace

std::uint64_t ZQXStrLen(char const* text) {
    return text == nullptr ? 0 : std::strlen(text);
}

std::uint64_t ZQXStrLen(wchar_t const* text) {
    if (text == nullptr) {
        return 0;
    }
    std::uint64_t n = 0;
    while (text[n] != L'\0') {
        ++n;
    }
    return n;
}

int ZQXUtf8EncodeChar(std::uint32_t c, char bytes[6]) {
    auto byte = [](std::uint32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (c < 0x80) {
        bytes[0] = byte(c);
        return 1;
    }
    // Values of 0x80000000 and more are no characters: no form holds them.
    if (c > 0x7FFFFFFF) {
        bytes[0] = '?';
        return 1;
    }
    int count = 0;
    std::uint32_t lead = 0;
    if (c < 0x800) {
        count = 2;
        lead = 0xC0;
    } else if (c < 0x10000) {
        count = 3;
        lead = 0xE0;
    } else if (c < 0x200000) {
        count = 4;
        lead = 0xF0;
    } else if (c < 0x4000000) {
        count = 5;
        lead = 0xF8;
    } else {
        count = 6;
        lead = 0xFC;
    }
    // Fills from the last byte back, six bits at a time, so that what remains in c fits beside the
    // lead marker. For 0x20AC the count is 3: bytes[2] is 0xAC, bytes[1] is 0x82, and the
    // remaining 2 makes the lead 0xE2.
    for (int i = count - 1; i > 0; --i) {
        bytes[i] = byte(0x80 | (c & 0x3F));
        c >>= 6;
    }
    bytes[0] = byte(lead | c);
    return count;
}

std::uint64_t ZQXUtf8DecodeStep(char const* text, std::uint64_t remaining, std::uint32_t* character) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        *character = lead;
        return 1;
    }
    // Each form in turn, shortest first; the lead byte's pattern picks at
    // most one, and overlong forms and surrogates are taken as they come.
    static const struct {
        unsigned char mask;
        unsigned char pattern;
    } forms[] = {{0xE0, 0xC0}, {0xF0, 0xE0}, {0xF8, 0xF0}, {0xFC, 0xF8}, {0xFE, 0xFC}};
    for (std::uint64_t f = 0; f < sizeof(forms) / sizeof(forms[0]); ++f) {
        const std::uint64_t count = f + 2;
        // The length test comes before any continuation byte is read, which keeps a sequence cut
        // off at the end of the text from reading past it.
        if (remaining < count || (lead & forms[f].mask) != forms[f].pattern) {
            continue;
        }
        // The inverted mask keeps the lead's payload bits. For 0xC3 0xA9 that is 3, and the loop
        // makes (3 << 6) | 0x29, or 0xE9.
        std::uint32_t value = lead & static_cast<unsigned char>(~forms[f].mask);
        bool wellFormed = true;
        for (std::uint64_t i = 1; i < count; ++i) {
            if ((bytes[i] & 0xC0) != 0x80) {
                wellFormed = false;
                break;
            }
            value = (value << 6) | (bytes[i] & 0x3F);
        }
        if (wellFormed) {
            *character = value;
            return count;
        }
    }
    *character = '?';
    // Only the lead is consumed, so the next byte is tried afresh: 0xE2 followed by "A" decodes to
    // "?" and then "A".
    return 1;
}

std::uint64_t ZQXStrEncodeUTF8(char* out, std::uint64_t outSize, wchar_t const* text, std::uint64_t length) {
    TZQXBoundedOutput<char> output(out, outSize);
    const std::uint64_t n = lengthOf(text, length);
    char bytes[6];
    for (std::uint64_t i = 0; i < n; ++i) {
        // The cast turns a negative wchar_t into a value of at least 0x80000000, which is encoded
        // as "?".
        const int count = ZQXUtf8EncodeChar(static_cast<std::uint32_t>(text[i]), bytes);
        output.PutGroup(bytes, static_cast<std::uint64_t>(count));
    }
    return output.Finish();
}

std::uint64_t ZQXStrDecodeUTF8(wchar_t* out, std::uint64_t outSize, char const* text, std::uint64_t length) {
    TZQXBoundedOutput<wchar_t> output(out, outSize);
    const std::uint64_t n = lengthOf(text, length);
    for (std::uint64_t i = 0; i < n;) {
        std::uint32_t c = 0;
        // The step consumes at least one byte and at most n - i, so the loop ends exactly at n.
        i += ZQXUtf8DecodeStep(text + i, n - i, &c);
        output.Put(static_cast<wchar_t>(c));
    }
    return output.Finish();
}

std::uint64_t ZQXStrEncodeANSI(char* out, std::uint64_t outSize, wchar_t const* text, std::uint64_t length) {
    return ZQXStrEncodeUTF8(out, outSize, text, length);
}

std::uint64_t ZQXStrDecodeANSI(wchar_t* out, std::uint64_t outSize, char const* text, std::uint64_t length) {
    return ZQXStrDecodeUTF8(out, outSize, text, length);
}

std::uint64_t ZQXStrReplace(char* out, std::uint64_t outSize, char const* text, std::uint64_t length,
                            char const* pattern, std::uint64_t patternLength, char const* replacement,
                            std::uint64_t replacementLength) {
    const std::uint64_t n = lengthOf(text, length);
    const std::uint64_t m = lengthOf(pattern, patternLength);
    const std::uint64_t r = lengthOf(replacement, replacementLength);
    // The result is 0 even when only measuring, so callers must not subtract one from it
    // unchecked; TZQXStringBuffer::Replace tests for more than 1 first.
    if (n == 0) {
        if (out != nullptr && outSize != 0) {
            out[0] = '\0';
        }
        return 0;
    }
    TZQXBoundedOutput<char> output(out, outSize);
    std::uint64_t start = 0;
    // An empty pattern occurs nowhere: the text is copied unchanged.
    if (m != 0) {
        std::uint64_t at = start;
        // Since at never passes n, the unsigned difference cannot wrap, and memcmp stays inside
        // the text.
        while (n - at >= m) {
            if (std::memcmp(text + at, pattern, m) != 0) {
                ++at;
                continue;
            }
            output.PutGroup(text + start, at - start);
            output.PutGroup(replacement, r);
            at += m;
            // Scanning resumes after the occurrence in the source, so replacement text is never
            // searched: "aa" with "a" replaced by "aa" gives "aaaa".
            start = at;
        }
    }
    output.PutGroup(text + start, n - start);
    return output.Finish();
}

int ZQXCharMBLen(char const* text) {
    // The terminator also answers 1, so a caller stepping through text must test for the end
    // itself.
    if (text == nullptr || static_cast<unsigned char>(*text) < 0x80) {
        return 1;
    }
    const int n = std::mblen(text, MB_CUR_MAX);
    return n > 0 ? n : 1;
}
