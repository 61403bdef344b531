// vsnprintf pays for the general case on every call (a string stream set up,
// every conversion parsed for flags and widths); log lines rarely need more
// than text and plain numbers, and those are written here directly.
#include "common/logging/PlainPrintf.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace common {

namespace {

// The length modifier of a conversion, which decides the type va_arg reads; Int also stands for no
// modifier.
enum class Length { Int, Long, LongLong, Size };

// Appends at most what is left of `limit`.
void appendCut(std::string& out, std::size_t limit, const char* text, std::size_t length) {
    // Cannot wrap below zero: `out` starts empty and grows only through this function, so it never
    // exceeds `limit`. With limit 10 and 8 bytes written, a text of 5 bytes adds its first 2.
    const std::size_t room = limit - out.size();
    out.append(text, length < room ? length : room);
}

template <typename Unsigned>
void appendDecimal(std::string& out, std::size_t limit, Unsigned magnitude, bool negative) {
    // A 64-bit magnitude has at most 20 digits, which leaves room for the sign. Digits are filled
    // in from the end, since division yields the lowest one first.
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* first = end;
    // The body runs once even for zero, which therefore prints as "0" and not as nothing.
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *--first = '-';
    }
    appendCut(out, limit, first, static_cast<std::size_t>(end - first));
}

template <typename Signed>
void appendSigned(std::string& out, std::size_t limit, Signed value) {
    using Unsigned = std::make_unsigned_t<Signed>;
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    const Unsigned magnitude = value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
    // For a 32-bit int of -2147483648 the magnitude is 0 - 2147483648 modulo 2^32, which is
    // 2147483648; the sign travels separately.
    appendDecimal(out, limit, magnitude, value < 0);
}

}  // namespace

// Copies literal text up to each '%', then reads an optional length and one conversion letter. The
// loop goes on after `out` is full, so an unsupported conversion further along still returns
// false.
bool formatPlainPrintf(std::string& out, std::size_t limit, const char* format, va_list arguments) {
    out.clear();
    const char* text = format;
    for (;;) {
        const char* const percent = std::strchr(text, '%');
        if (percent == nullptr) {
            appendCut(out, limit, text, std::strlen(text));
            return true;
        }
        appendCut(out, limit, text, static_cast<std::size_t>(percent - text));
        const char* conversion = percent + 1;
        Length length = Length::Int;
        if (*conversion == 'l') {
            ++conversion;
            length = Length::Long;
            if (*conversion == 'l') {
                ++conversion;
                length = Length::LongLong;
            }
        } else if (*conversion == 'z') {
            ++conversion;
            length = Length::Size;
        }
        switch (*conversion) {
        case '%':
            // A length before the second '%', as in "%l%", is left to the caller's fallback.
            if (length != Length::Int) {
                return false;
            }
            appendCut(out, limit, "%", 1);
            break;
        case 's': {
            if (length != Length::Int) {
                return false;
            }
            const char* const argument = va_arg(arguments, const char*);
            const char* const shown = argument != nullptr ? argument : "(null)";
            // The scan stops at the remaining room, so a very long argument is not read beyond
            // what can be copied.
            appendCut(out, limit, shown, ::strnlen(shown, limit - out.size()));
            break;
        }
        case 'd':
        case 'i':
            // Each case reads exactly the type its modifier promises; va_arg with a type of
            // another width is undefined behaviour and would spoil the arguments that follow.
            switch (length) {
            case Length::Int:
                appendSigned(out, limit, va_arg(arguments, int));
                break;
            case Length::Long:
                appendSigned(out, limit, va_arg(arguments, long));
                break;
            case Length::LongLong:
                appendSigned(out, limit, va_arg(arguments, long long));
                break;
            case Length::Size:
                // The standard names no signed type for z directly, so it is derived from size_t.
                appendSigned(out, limit, va_arg(arguments, std::make_signed_t<std::size_t>));
                break;
            }
            break;
        case 'u':
            switch (length) {
            case Length::Int:
                appendDecimal(out, limit, va_arg(arguments, unsigned int), false);
                break;
            case Length::Long:
                appendDecimal(out, limit, va_arg(arguments, unsigned long), false);
                break;
            case Length::LongLong:
                appendDecimal(out, limit, va_arg(arguments, unsigned long long), false);
                break;
            case Length::Size:
                appendDecimal(out, limit, va_arg(arguments, std::size_t), false);
                break;
            }
            break;
        // Also reached by flags, widths and precisions, as in "%5d" or "%.2f", and by a lone '%'
        // at the end, where the terminating null is the conversion. Returning here keeps `text`
        // from stepping past that null.
        default:
            return false;
        }
        text = conversion + 1;
    }
}

}  // namespace common
