/*
 * Turns a double into decimal text in fixed, exponent or general style. Float2Str_Core extracts
 * the rounded digits and the position of the decimal point; buildText settles precision and style,
 * and putFixed and putScientific lay the digits out, filling with zeros where there are fewer than
 * asked for. The text goes first into a local buffer through FloatText and from there to the
 * caller's array, so that truncation and the returned length follow the rules of
 * TZQXBoundedOutput.
 */
#include "inputlib/ZQXFloat2Str.h"

#include "inputlib/ZQXBoundedOutput.h"

#include <cmath>
#include <cstring>

// The digits read as a fraction 0.ddd times ten to the power of out.exponent, so 123.45 with two
// decimals gives "12345" and exponent 3. `requested` counts digits after the point in fixed style
// and significant digits in exponent style.
void Float2Str_Core(double value, int requested, bool exponentStyle, ZQXFloatDigits& out) {
    char* const digits = out.digits;
    if (requested < 0) {
        requested = 0;
    }
    out.negative = value < 0;
    double fraction = std::modf(out.negative ? -value : value, &value);
    int exponent = 0;
    int produced = 0;
    if (value != 0) {
        // The integer part's digits from the last to the first; the 0.03
        // steadies the digit against the division's rounding.
        char integerDigits[kZQXFloatDigits];
        int first = kZQXFloatDigits;
        while (first > 0 && value != 0) {
            double part = 0;
            const double digit = std::modf(value / 10, &part);
            value = part;
            // For 7 the division leaves 0.7, and (0.7 + 0.03) * 10 is cut to 7.
            integerDigits[--first] = static_cast<char>('0' + static_cast<int>((digit + .03) * 10));
            ++exponent;
        }
        produced = kZQXFloatDigits - first;
        std::memcpy(digits, integerDigits + first, static_cast<std::size_t>(produced));
    } else if (fraction > 0) {
        double scaled = 0;
        // Skips the zeros behind the point, so that the first digit stored is not zero: 0.00123
        // leaves the fraction at 0.123 with exponent -2.
        while ((scaled = fraction * 10) < 1) {
            fraction = scaled;
            --exponent;
        }
    }
    // The position of the digit that decides the rounding.
    const int last = requested + (exponentStyle ? 0 : exponent);
    out.exponent = exponent;
    // The value is too small to reach even the rounding digit: 0.002 with one decimal has exponent
    // -2, so no digits remain and the text is "0.0".
    if (last < 0) {
        out.count = 0;
        out.exponent = -requested;
        return;
    }
    while (produced <= last && produced < kZQXFloatDigits) {
        double digit = 0;
        fraction = std::modf(fraction * 10, &digit);
        digits[produced++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    if (last >= kZQXFloatDigits) {
        // The buffer is full before the rounding digit: the digits stand as
        // they are, unrounded.
        out.count = produced;
        return;
    }
    int count = last;
    int at = last;
    // Adding 5 lifts a digit of 5 or more above '9', which starts the carry: 9.99 with one decimal
    // goes from "999" to "100" with exponent 2, that is 10.0.
    digits[at] = static_cast<char>(digits[at] + 5);
    while (digits[at] > '9') {
        digits[at] = '0';
        if (at > 0) {
            --at;
            digits[at] = static_cast<char>(digits[at] + 1);
        } else {
            // Carried past the first digit: one more integer digit.
            digits[0] = '1';
            ++out.exponent;
            if (!exponentStyle) {
                if (count > 0) {
                    digits[count] = '0';
                }
                ++count;
            }
        }
    }
    out.count = count;
}

namespace {

class FloatText {
public:
    FloatText(char* out, std::uint64_t size) : _output(out, size) {}

    void put(char c) { _output.Put(c); }
    void put(const char* text) {
        while (*text != '\0') {
            _output.Put(*text++);
        }
    }
    void putDigits(const ZQXFloatDigits& d, int from, int to) {
        for (int i = from; i < to; ++i) {
            _output.Put(i < d.count ? d.digits[i] : '0');
        }
    }
    void putExponent(int exponent, bool upperCase) {
        put(upperCase ? 'E' : 'e');
        put(exponent < 0 ? '-' : '+');
        unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
        char reversed[12];
        int n = 0;
        // The digits are made last first, and at least three are written, so 5 gives "e+005".
        do {
            reversed[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 || n < 3);
        while (n > 0) {
            put(reversed[--n]);
        }
    }
    std::uint64_t finish() { return _output.Finish(); }

private:
    TZQXBoundedOutput<char> _output;
};

// Fixed style from digits whose decimal point sits after `pointAt` of them;
// `fractionDigits` digits follow the point.
void putFixed(FloatText& text, const ZQXFloatDigits& d, int pointAt, int fractionDigits, bool alternate) {
    if (pointAt > 0) {
        text.putDigits(d, 0, pointAt);
    } else {
        text.put('0');
    }
    if (fractionDigits > 0 || alternate) {
        text.put('.');
    }
    if (pointAt >= 0) {
        text.putDigits(d, pointAt, pointAt + fractionDigits);
        return;
    }
    // 0.00123 with five decimals has its point at -2: two zeros, then "123".
    const int zeros = -pointAt < fractionDigits ? -pointAt : fractionDigits;
    for (int i = 0; i < zeros; ++i) {
        text.put('0');
    }
    text.putDigits(d, 0, fractionDigits - zeros);
}

// Exponent style from `count` digits.
void putScientific(FloatText& text, const ZQXFloatDigits& d, int count, int exponent, bool upperCase,
                   bool alternate) {
    text.put(count > 0 ? d.digits[0] : '0');
    if (count > 1 || alternate) {
        text.put('.');
    }
    text.putDigits(d, 1, count);
    text.putExponent(exponent, upperCase);
}

void buildText(FloatText& text, double value, int precision, bool general, bool exponentStyle, bool upperCase,
               bool alternate) {
    // NaN and infinity have no digits, so they end here; NaN gets no sign.
    if (std::isnan(value)) {
        text.put(upperCase ? "NAN" : "nan");
        return;
    }
    if (std::isinf(value)) {
        text.put(value < 0 ? (upperCase ? "-INF" : "-inf") : (upperCase ? "INF" : "inf"));
        return;
    }
    if (precision < 0) {
        precision = 6;
    }
    if (precision > kZQXFloatMaxPrecision) {
        precision = kZQXFloatMaxPrecision;
    }
    if (general && precision == 0) {
        precision = 1;
    }
    ZQXFloatDigits d;
    if (general) {
        Float2Str_Core(value, precision, true, d);
    } else if (exponentStyle) {
        Float2Str_Core(value, precision + 1, true, d);
    } else {
        Float2Str_Core(value, precision, false, d);
    }
    if (d.negative) {
        text.put('-');
    }
    // The core counts the digits before the point, one more than the power of ten; zero would come
    // out as -1.
    const int exponent = value == 0 ? 0 : d.exponent - 1;
    if (general) {
        int count = d.count;
        // Trailing zeros go, even those before the point: 100 keeps only "1", and putDigits fills
        // it up to "100" again.
        while (count > 0 && d.digits[count - 1] == '0') {
            --count;
        }
        d.count = count;
        // With precision 6, 1234567 has exponent 6 and becomes 1.23457e+006, while 0.0001 with
        // exponent -4 stays fixed.
        if (exponent < -4 || exponent >= precision) {
            putScientific(text, d, count, exponent, upperCase, alternate);
        } else {
            const int pointAt = exponent + 1;
            const int fraction = count > pointAt ? count - pointAt : 0;
            putFixed(text, d, pointAt, fraction, alternate);
        }
    } else if (exponentStyle) {
        putScientific(text, d, precision + 1, exponent, upperCase, alternate);
    } else {
        putFixed(text, d, d.exponent, precision, alternate);
    }
}

}  // namespace

std::uint64_t ZQXFloat2StrEx(double value, char* out, std::uint64_t outSize, int precision, bool general,
                             bool exponent, bool upperCase, bool alternate) {
    // The text is built within its hard limit, then handed over by the
    // caller's size.
    char limited[kZQXFloatTextLength + 1];
    FloatText text(limited, sizeof(limited));
    buildText(text, value, precision, general, exponent, upperCase, alternate);
    // The copy loop below needs the terminator written here.
    text.finish();
    TZQXBoundedOutput<char> output(out, outSize);
    for (const char* p = limited; *p != '\0'; ++p) {
        output.Put(*p);
    }
    // 1.5 with two decimals in an array of 4 leaves "1.5" and returns 5, the full length plus one.
    return output.Finish();
}
