/*
 * Formats printf-style text into a bounded buffer, with one template serving narrow and wide
 * output. The engine copies plain text and, at each "%", collects flags, width, precision and size
 * prefix into a Conversion, then hands it to the handler for the type letter, which takes its
 * value from the argument list. Arguments are read strictly in the order of the format, a "*"
 * width first, a "*" precision next and the value last, so each read must use the type the caller
 * passed. An unknown type letter ends the formatting, and what was written before it stays. Text
 * of the other character width is converted on the way through UTF-8.
 */
#include "inputlib/ZQXStrFormat.h"

#include "inputlib/ZQXBoundedOutput.h"
#include "inputlib/ZQXFloat2Str.h"
#include "inputlib/ZQXStrFunc.h"

#include <climits>
#include <type_traits>

namespace {

// Integer precision is capped, and so the longest digit run.
constexpr int kMaxIntegerDigits = 512;

// va_list is an array type on some platforms; wrapped, it passes by
// reference to the helpers portably.
struct Arguments {
    va_list list;
};

// Own means that no prefix chose a width, which leaves the choice to the type letter and the
// output's character type.
enum class TextWidth { Own, Narrow, Wide };

struct Conversion {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    // Kept in 64 bits so that the negated smallest int and the digit loop's overshoot past INT_MAX
    // both fit.
    std::uint64_t width = 0;
    // Separate from the number because a given precision of 0 differs from none: "%.0d" prints
    // nothing for 0, while "%d" prints "0".
    bool hasPrecision = false;
    int precision = 0;
    // A single "l" keeps 32 bits, so "%ld" reads an int. A 64-bit value needs "ll", "I64" or "I"
    // directly before the type letter.
    int integerBits = 32;
    TextWidth textWidth = TextWidth::Own;
    // Only "w" makes a counted string wide; "l" does not.
    bool widePrefix = false;
};

// The characters of the grammar are those from blank (32) to "x" (120);
// anything else is ordinary.
template <typename CharT>
bool inGrammarRange(CharT c) {
    return c >= 32 && c <= 120;
}

template <typename CharT>
bool isDigit(CharT c) {
    return c >= '0' && c <= '9';
}

template <typename CharT>
class Engine {
public:
    // Keeps a reference to the arguments, which must therefore outlive the engine.
    Engine(CharT* out, std::uint64_t size, Arguments& args) : _out(out, size), _args(args) {}

    std::uint64_t run(const CharT* format);

private:
    using Other = typename std::conditional<sizeof(CharT) == 1, wchar_t, char>::type;

    // Parses one conversion after its "%"; false ends the formatting.
    bool conversion(const CharT*& p);
    bool sizePrefix(const CharT*& p, Conversion& c, bool& literalI);
    bool convert(CharT type, Conversion& c);

    void integer(CharT type, const Conversion& c);
    void pointer(const Conversion& c);
    void floating(CharT type, const Conversion& c);
    void character(CharT type, const Conversion& c);
    void string(CharT type, const Conversion& c);
    void counted(const Conversion& c);

    void ownText(const CharT* text, std::uint64_t length, const Conversion& c);
    void otherText(const Other* text, std::uint64_t length, const Conversion& c);
    void putCharacterOf(std::uint32_t character);

    void padded(const char* prefix, std::uint64_t prefixLength, std::uint64_t zeros, const char* body,
                std::uint64_t bodyLength, const Conversion& c, bool zeroFill);
    void putAscii(const char* text, std::uint64_t length) {
        for (std::uint64_t i = 0; i < length; ++i) {
            _out.Put(static_cast<CharT>(text[i]));
        }
    }
    // A prefix wins over the letter's case. Without one, lower case means the output's own width
    // and upper case the other: in narrow output "%s" takes char text and "%S" wchar_t text, in
    // wide output the reverse.
    static bool isWide(CharT type, const Conversion& c) {
        const bool upper = type == 'S' || type == 'C';
        switch (c.textWidth) {
            case TextWidth::Narrow:
                return false;
            case TextWidth::Wide:
                return true;
            case TextWidth::Own:
                break;
        }
        return (sizeof(CharT) != 1) != upper;
    }

    TZQXBoundedOutput<CharT> _out;
    Arguments& _args;
};

template <typename CharT>
std::uint64_t Engine<CharT>::run(const CharT* format) {
    const CharT* p = format;
    // A null format is treated like an empty one and still goes through Finish.
    while (p != nullptr && *p != 0) {
        if (*p != '%') {
            if (sizeof(CharT) == 1) {
                // A multibyte character is copied whole.
                const int n = ZQXCharMBLen(reinterpret_cast<const char*>(p));
                // The pointer moves on by the length the helper reports, so that length has to be
                // at least 1 for the loop to advance.
                _out.PutGroup(p, static_cast<std::uint64_t>(n));
                p += n;
            } else {
                _out.Put(*p++);
            }
            continue;
        }
        ++p;
        if (!conversion(p)) {
            break;
        }
    }
    return _out.Finish();
}

template <typename CharT>
bool Engine<CharT>::conversion(const CharT*& p) {
    // A lone "%" at the end of the format prints nothing and stops.
    if (*p == 0) {
        return false;
    }
    // Only an immediate second "%" prints a percent sign. In "%5%" it arrives as the type letter,
    // which has no handler, and the formatting ends.
    if (*p == '%') {
        _out.Put('%');
        ++p;
        return true;
    }
    Conversion c;
    // Flags may come in any order and repeat. A zero here is always a flag, so "%08d" means zero
    // filling with width 8.
    for (;; ++p) {
        if (*p == '-') {
            c.left = true;
        } else if (*p == '+') {
            c.plus = true;
        } else if (*p == ' ') {
            c.blank = true;
        } else if (*p == '#') {
            c.alternate = true;
        } else if (*p == '0') {
            c.zero = true;
        } else {
            break;
        }
    }
    if (*p == '*') {
        const int width = va_arg(_args.list, int);
        if (width < 0) {
            c.left = true;
            // Widened before negating, because the smallest int has no positive counterpart in
            // int. A width argument of -6 gives left alignment in 6 columns.
            c.width = static_cast<std::uint64_t>(-static_cast<std::int64_t>(width));
        } else {
            c.width = static_cast<std::uint64_t>(width);
        }
        ++p;
    } else {
        for (; isDigit(*p); ++p) {
            // Stops growing once the width reaches INT_MAX, while further digits are still
            // consumed. For "99999999999" it stays at 9999999999 after ten digits, far inside 64
            // bits.
            if (c.width < INT_MAX) {
                c.width = c.width * 10 + static_cast<std::uint64_t>(*p - '0');
            }
        }
    }
    if (*p == '.') {
        ++p;
        c.hasPrecision = true;
        if (*p == '*') {
            const int precision = va_arg(_args.list, int);
            // A negative precision argument counts as no precision at all, so the type's default
            // applies.
            c.hasPrecision = precision >= 0;
            c.precision = precision < 0 ? 0 : precision;
            ++p;
        } else {
            for (; isDigit(*p); ++p) {
                // The bound is tested before multiplying: the largest value let through,
                // 214748363, becomes at most 2147483639, which still fits an int. A "." with no
                // digits leaves a precision of 0.
                if (c.precision < INT_MAX / 10) {
                    c.precision = c.precision * 10 + static_cast<int>(*p - '0');
                }
            }
        }
    }
    bool literalI = false;
    if (!sizePrefix(p, c, literalI)) {
        return false;
    }
    if (literalI) {
        // "I" without a size after it is plain text, and so is what follows.
        _out.Put('I');
        // Flags and width read so far are dropped: "%5Iq" prints "Iq". An argument already taken
        // by a "*" stays consumed.
        ++p;
        return true;
    }
    const CharT type = *p;
    if (!inGrammarRange(type) || !convert(type, c)) {
        return false;
    }
    ++p;
    return true;
}

template <typename CharT>
bool Engine<CharT>::sizePrefix(const CharT*& p, Conversion& c, bool& literalI) {
    bool previousL = false;
    // Prefixes may be combined, and a later one overrides the fields it sets. Each pass looks at
    // one prefix, and the loop ends on the first character that is none, leaving the pointer on
    // the type letter.
    for (;; ++p) {
        const CharT ch = *p;
        if (ch == 'h') {
            c.integerBits = 16;
            c.textWidth = TextWidth::Narrow;
        } else if (ch == 'l') {
            // Only two adjacent "l" give 64 bits, which is why the previous character is
            // remembered. The text width is wide after either form.
            c.integerBits = previousL ? 64 : 32;
            c.textWidth = TextWidth::Wide;
        } else if (ch == 'w') {
            c.textWidth = TextWidth::Wide;
            c.widePrefix = true;
        } else if (ch == 'L' || ch == 'F' || ch == 'N') {
            // Accepted and ignored.
        } else if (ch == 'I') {
            // The second character is tested first, so a format ending right after "I" is not read
            // beyond its terminator.
            if (p[1] == '6' && p[2] == '4') {
                c.integerBits = 64;
                // Moves to the last digit of the size; the loop's own increment then steps past
                // it.
                p += 2;
            } else if (p[1] == '3' && p[2] == '2') {
                c.integerBits = 32;
                p += 2;
            } else if (p[1] == 'd' || p[1] == 'i' || p[1] == 'o' || p[1] == 'u' || p[1] == 'x' || p[1] == 'X') {
                c.integerBits = 64;
            } else {
                // The pointer is left on the "I" so that the caller can print it.
                literalI = true;
                return true;
            }
        } else {
            return true;
        }
        previousL = ch == 'l';
    }
}

template <typename CharT>
bool Engine<CharT>::convert(CharT type, Conversion& c) {
    // "F" and "N" never arrive here, being consumed as prefixes, and "n" has no case.
    switch (type) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            integer(type, c);
            return true;
        case 'p':
            pointer(c);
            return true;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            floating(type, c);
            return true;
        case 'c':
        case 'C':
            character(type, c);
            return true;
        case 's':
        case 'S':
            string(type, c);
            return true;
        case 'Z':
            counted(c);
            return true;
        default:
            // The size of an unknown argument cannot be told, so skipping it would put every later
            // read out of step; stopping avoids that.
            return false;
    }
}

template <typename CharT>
void Engine<CharT>::padded(const char* prefix, std::uint64_t prefixLength, std::uint64_t zeros, const char* body,
                           std::uint64_t bodyLength, const Conversion& c, bool zeroFill) {
    // The order on output is blanks, prefix, zero fill, precision zeros, body, trailing blanks.
    // For "%+08d" with 42 the length is 3 and the fill 5, giving "+0000042": the zeros go between
    // sign and digits.
    const std::uint64_t length = prefixLength + zeros + bodyLength;
    const std::uint64_t fill = c.width > length ? c.width - length : 0;
    if (!c.left && !zeroFill) {
        _out.PutRepeated(' ', fill);
    }
    putAscii(prefix, prefixLength);
    if (!c.left && zeroFill) {
        _out.PutRepeated('0', fill);
    }
    _out.PutRepeated('0', zeros);
    putAscii(body, bodyLength);
    if (c.left) {
        _out.PutRepeated(' ', fill);
    }
}

template <typename CharT>
void Engine<CharT>::integer(CharT type, const Conversion& c) {
    const bool isSigned = type == 'd' || type == 'i';
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (isSigned) {
        std::int64_t value = 0;
        if (c.integerBits == 64) {
            value = va_arg(_args.list, long long);
        } else if (c.integerBits == 16) {
            // A short is promoted to int when passed, so it is read as int and then cut down:
            // 70000 under "%hd" prints 4464.
            value = static_cast<short>(va_arg(_args.list, int));
        } else {
            value = va_arg(_args.list, int);
        }
        negative = value < 0;
        // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, whose
        // magnitude does not fit the signed type.
        magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else if (c.integerBits == 64) {
        magnitude = va_arg(_args.list, unsigned long long);
    } else if (c.integerBits == 16) {
        magnitude = static_cast<unsigned short>(va_arg(_args.list, unsigned int));
    } else {
        magnitude = va_arg(_args.list, unsigned int);
    }

    const unsigned base = type == 'o' ? 8 : (type == 'x' || type == 'X') ? 16 : 10;
    const char* digitSet = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest run is a 64-bit value in octal, 22 digits. Zero yields no digits here; its "0"
    // comes from the default precision of 1 below.
    char reversed[24];
    int count = 0;
    for (std::uint64_t v = magnitude; v != 0; v /= base) {
        reversed[count++] = digitSet[v % base];
    }
    const int precision = !c.hasPrecision ? 1 : (c.precision > kMaxIntegerDigits ? kMaxIntegerDigits : c.precision);
    char digits[24];
    for (int i = 0; i < count; ++i) {
        digits[i] = reversed[count - 1 - i];
    }
    // Precision is the least number of digits: "%.5d" with 42 has two digits and gets three zeros,
    // "00042".
    std::uint64_t zeros = precision > count ? static_cast<std::uint64_t>(precision - count) : 0;
    // Two characters suffice, since signs belong to the signed types and "0x" to the unsigned
    // ones.
    char prefix[2];
    std::uint64_t prefixLength = 0;
    if (isSigned && negative) {
        prefix[prefixLength++] = '-';
    } else if (isSigned && c.plus) {
        prefix[prefixLength++] = '+';
    } else if (isSigned && c.blank) {
        prefix[prefixLength++] = ' ';
    }
    // The alternate octal form needs one leading zero, and precision zeros already supply it: 8
    // prints "010", while 0 prints a single "0".
    if (c.alternate && type == 'o' && zeros == 0 && (count == 0 || digits[0] != '0')) {
        zeros = 1;
    }
    // Zero gets no "0x". For 255, "%#08x" puts four zeros between prefix and digits: "0x0000ff".
    if (c.alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = static_cast<char>(type);
    }
    padded(prefix, prefixLength, zeros, digits, static_cast<std::uint64_t>(count), c,
           c.zero && !c.left && !c.hasPrecision);
}

template <typename CharT>
void Engine<CharT>::pointer(const Conversion& c) {
    const auto value = reinterpret_cast<std::uintptr_t>(va_arg(_args.list, void*));
    char digits[16];
    for (int i = 15; i >= 0; --i) {
        // Index 15 takes the lowest four bits and index 0 the highest, so 16 digits are always
        // written, leading zeros included. The array has no terminator; its length is passed
        // along.
        digits[i] = "0123456789ABCDEF"[(value >> (4 * (15 - i))) & 0xF];
    }
    // Precision and the zero flag have no effect here, and "#" adds "0X".
    padded("0X", c.alternate ? 2 : 0, 0, digits, 16, c, false);
}

template <typename CharT>
void Engine<CharT>::floating(CharT type, const Conversion& c) {
    // A float argument is promoted to double by the call. The "L" prefix changes nothing, so a
    // double is read after it too.
    const double value = va_arg(_args.list, double);
    const bool upper = type == 'E' || type == 'G' || type == 'A';
    const bool general = type == 'g' || type == 'G';
    const bool exponent = type == 'e' || type == 'E';
    char text[kZQXFloatTextLength + 1];
    ZQXFloat2StrEx(value, text, sizeof(text), c.hasPrecision ? c.precision : 6, general, exponent, upper,
                   c.alternate);
    const char* body = text;
    // The sign is taken off the text and passed as a prefix, or zero filling would land in front
    // of it. With "%08.2f", a text of "-3.14" becomes "-0003.14".
    const bool negative = *body == '-';
    if (negative) {
        ++body;
    }
    std::uint64_t length = ZQXStrLen(body);
    char prefix[1];
    std::uint64_t prefixLength = 0;
    if (negative) {
        prefix[prefixLength++] = '-';
    } else if (c.plus) {
        prefix[prefixLength++] = '+';
    } else if (c.blank) {
        prefix[prefixLength++] = ' ';
    }
    // A body that does not start with a digit is filled with blanks even under the zero flag, as C
    // does for infinity and NaN.
    const bool finite = isDigit(*body);
    padded(prefix, prefixLength, 0, body, length, c, c.zero && !c.left && finite);
}

template <typename CharT>
void Engine<CharT>::putCharacterOf(std::uint32_t character) {
    if (sizeof(CharT) == 1) {
        char bytes[6];
        const int n = ZQXUtf8EncodeChar(character, bytes);
        // The bytes of one encoded character go out as one group instead of separately.
        _out.PutGroup(reinterpret_cast<const CharT*>(bytes), static_cast<std::uint64_t>(n));
    } else {
        _out.Put(static_cast<CharT>(character));
    }
}

template <typename CharT>
void Engine<CharT>::character(CharT type, const Conversion& c) {
    const int value = va_arg(_args.list, int);
    // The character counts as one column however many bytes it takes: "%3lc" with U+00E9 in narrow
    // output gives two blanks and two bytes. Precision is not used.
    const std::uint64_t fill = c.width > 1 ? c.width - 1 : 0;
    if (!c.left) {
        _out.PutRepeated(' ', fill);
    }
    if (isWide(type, c)) {
        putCharacterOf(static_cast<std::uint32_t>(value));
    } else {
        const auto byte = static_cast<unsigned char>(value);
        if (sizeof(CharT) == 1) {
            _out.Put(static_cast<CharT>(byte));
        } else {
            // One byte on its own is a character only below 0x80.
            putCharacterOf(byte < 0x80 ? byte : '?');
        }
    }
    if (c.left) {
        _out.PutRepeated(' ', fill);
    }
}

template <typename CharT>
void Engine<CharT>::string(CharT type, const Conversion& c) {
    if (isWide(type, c)) {
        const auto* text = va_arg(_args.list, const wchar_t*);
        std::uint64_t length = 0;
        // A null text has length 0 and prints only its padding: "%5s" gives five blanks. Precision
        // limits the length in units of the argument, so "%.3s" with "abcdef" prints "abc".
        while (text != nullptr && text[length] != 0 &&
               (!c.hasPrecision || length < static_cast<std::uint64_t>(c.precision))) {
            ++length;
        }
        if (sizeof(CharT) == 1) {
            // Both branches are compiled for both character types, so the casts are needed even
            // where a branch never runs.
            otherText(reinterpret_cast<const Other*>(text), length, c);
        } else {
            ownText(reinterpret_cast<const CharT*>(text), length, c);
        }
    } else {
        const auto* text = va_arg(_args.list, const char*);
        std::uint64_t length = 0;
        while (text != nullptr && text[length] != 0 &&
               (!c.hasPrecision || length < static_cast<std::uint64_t>(c.precision))) {
            ++length;
        }
        if (sizeof(CharT) == 1) {
            ownText(reinterpret_cast<const CharT*>(text), length, c);
        } else {
            otherText(reinterpret_cast<const Other*>(text), length, c);
        }
    }
}

template <typename CharT>
void Engine<CharT>::counted(const Conversion& c) {
    const auto* counted = va_arg(_args.list, const ZQXCountedString*);
    const void* buffer = counted == nullptr ? nullptr : counted->Buffer;
    // Length counts bytes and needs no terminator. A null argument leaves the buffer null, which
    // is tested before Length is touched; a negative length counts as empty.
    const std::uint64_t bytes =
        buffer == nullptr || counted->Length < 0 ? 0 : static_cast<std::uint64_t>(counted->Length);
    const bool wide = c.widePrefix;
    // The later steps work in characters, so a wide string's bytes are divided: 8 bytes are two
    // characters where wchar_t has four bytes. Precision then cuts characters, not bytes.
    std::uint64_t length = wide ? bytes / sizeof(wchar_t) : bytes;
    if (c.hasPrecision && length > static_cast<std::uint64_t>(c.precision)) {
        length = static_cast<std::uint64_t>(c.precision);
    }
    if (wide == (sizeof(CharT) != 1)) {
        ownText(static_cast<const CharT*>(buffer), length, c);
    } else {
        otherText(static_cast<const Other*>(buffer), length, c);
    }
}

template <typename CharT>
void Engine<CharT>::ownText(const CharT* text, std::uint64_t length, const Conversion& c) {
    // No conversion takes place here, so the width counts the very units that are written.
    const std::uint64_t fill = c.width > length ? c.width - length : 0;
    if (!c.left) {
        _out.PutRepeated(' ', fill);
    }
    for (std::uint64_t i = 0; i < length; ++i) {
        _out.Put(text[i]);
    }
    if (c.left) {
        _out.PutRepeated(' ', fill);
    }
}

template <typename CharT>
void Engine<CharT>::otherText(const Other* text, std::uint64_t length, const Conversion& c) {
    // The width counts the argument's own units, before conversion.
    const std::uint64_t fill = c.width > length ? c.width - length : 0;
    if (!c.left) {
        _out.PutRepeated(' ', fill);
    }
    if (sizeof(Other) == 1) {
        const auto* narrow = reinterpret_cast<const char*>(text);
        for (std::uint64_t i = 0; i < length;) {
            std::uint32_t character = 0;
            // The remaining length is passed so that decoding stays within the text, and the
            // returned step must be at least 1 for the loop to end.
            i += ZQXUtf8DecodeStep(narrow + i, length - i, &character);
            putCharacterOf(character);
        }
    } else {
        const auto* wide = reinterpret_cast<const wchar_t*>(text);
        for (std::uint64_t i = 0; i < length; ++i) {
            putCharacterOf(static_cast<std::uint32_t>(wide[i]));
        }
    }
    if (c.left) {
        _out.PutRepeated(' ', fill);
    }
}

template <typename CharT>
std::uint64_t TStrFormatV(CharT* out, std::uint64_t outSize, const CharT* format, va_list args) {
    Arguments arguments;
    // Works on a copy, so the caller's list is not advanced and can be read again. Every va_copy
    // needs its va_end in the same function.
    va_copy(arguments.list, args);
    Engine<CharT> engine(out, outSize, arguments);
    const std::uint64_t result = engine.run(format);
    va_end(arguments.list);
    return result;
}

}  // namespace

std::uint64_t ZQXStrFormatV(char* out, std::uint64_t outSize, char const* format, va_list args) {
    return TStrFormatV(out, outSize, format, args);
}

std::uint64_t ZQXStrFormatV(wchar_t* out, std::uint64_t outSize, wchar_t const* format, va_list args) {
    return TStrFormatV(out, outSize, format, args);
}

std::uint64_t ZQXStrFormat(char* out, std::uint64_t outSize, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // The narrow format picks the char overload, so both entry points share one engine and give
    // the same result for the same arguments.
    const std::uint64_t result = ZQXStrFormatV(out, outSize, format, args);
    va_end(args);
    return result;
}

std::uint64_t ZQXStrFormat(wchar_t* out, std::uint64_t outSize, wchar_t const* format, ...) {
    va_list args;
    va_start(args, format);
    // The wide format picks the wchar_t overload, where a plain "%s" expects wchar_t text.
    const std::uint64_t result = ZQXStrFormatV(out, outSize, format, args);
    va_end(args);
    return result;
}
