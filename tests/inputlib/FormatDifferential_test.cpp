// The in-house printf against glibc over generated formats of the grammar the
// two share (integers, characters and strings with flags, widths and
// precisions), and its floating-point text read back with strtod.
#include "inputlib/FormatText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

// Every conversion takes at most three arguments (width, precision, value).
// They are passed as 64-bit slots, which on x86-64 is how an int, a long
// long and a pointer all travel through a variable argument list: each
// printf reads from a slot what its conversion says.
constexpr int kSlots = 12;
using Slots = std::vector<long long>;

// One generated format with the arguments it consumes. The slots hold bare addresses into the
// texts, so a Generated has to stay alive through every printf call that uses it. Moving it keeps
// those addresses good, because a moved vector hands over its elements in place; a copy's slots
// would still point into the original.
struct Generated {
    std::string format;
    Slots slots;
    std::vector<std::string> narrowTexts;
    std::vector<std::wstring> wideTexts;
};

// Draws formats from a seeded engine, so a test that names its seed meets the same sequence on
// each run with the same standard library, and a failing format can be met again. Options whose
// effect C leaves undefined are not generated, since the two engines could rightly differ there.
class FormatGenerator {
public:
    explicit FormatGenerator(unsigned seed) : _random(seed) {}

    // `wide`: strings and characters are written %ls and %lc, which both
    // engines read as wide in a wide format.
    Generated next(bool wide) {
        Generated g;
        // The slots point into these texts: no growth may move them.
        g.narrowTexts.reserve(8);
        g.wideTexts.reserve(8);
        // Four conversions of at most three arguments fill at most the 12 slots, and add at most
        // four texts, well within the eight reserved.
        const int conversions = pick(1, 4);
        literal(g.format);
        for (int i = 0; i < conversions; ++i) {
            conversion(g, wide);
            literal(g.format);
        }
        // withSlots reads all twelve elements whatever the format uses. The zeros fill the rest,
        // and a printf ignores arguments its format does not ask for.
        while (g.slots.size() < kSlots) {
            g.slots.push_back(0);
        }
        return g;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    void literal(std::string& format) {
        static const char letters[] = "abcXYZ .:-=[]/09";
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) {
            // The array ends in a NUL, so its last letter has index sizeof - 2, here 15. No letter
            // is a percent sign: one alone would start a conversion with no argument of its own.
            format += letters[pick(0, sizeof(letters) - 2)];
        }
        if (chance(5)) {
            format += "%%";
        }
    }

    long long integerValue() {
        static const long long edges[] = {0,          1,           -1,          7,          -42,
                                          0x7FFF,     -0x8000,     0xFFFF,      0x7FFFFFFF, -0x7FFFFFFFLL - 1,
                                          0xFFFFFFFF, 0x100000001, LLONG_MAX,   LLONG_MIN,  0x123456789ABCDEFLL};
        if (chance(40)) {
            return edges[pick(0, sizeof(edges) / sizeof(edges[0]) - 1)];
        }
        // The shift keeps the sign and spreads the values over all magnitudes. Unshifted, nearly
        // every number would have about 19 digits; a shift of 60 leaves only -8 to 7.
        return static_cast<long long>(std::uniform_int_distribution<std::uint64_t>()(_random)) >> pick(0, 63);
    }

    // Appends one conversion and pushes its arguments in the order a printf fetches them: width,
    // precision, value. A push out of that order would make the engines read a width as a value,
    // or a number as a string address.
    void conversion(Generated& g, bool wide) {
        static const char types[] = "diouxXcs";
        const char type = types[pick(0, 7)];
        const bool isInteger = type != 'c' && type != 's';
        const bool isSigned = type == 'd' || type == 'i';
        std::string spec = "%";
        if (chance(30)) {
            spec += '-';
        }
        // The flags are kept to where C defines them: a plus or a space for signed conversions, #
        // for o, x and X, and 0 for integers.
        if (isSigned && chance(25)) {
            spec += '+';
        }
        if (isSigned && chance(25)) {
            spec += ' ';
        }
        if ((type == 'o' || type == 'x' || type == 'X') && chance(40)) {
            spec += '#';
        }
        if (isInteger && chance(30)) {
            spec += '0';
        }
        if (chance(20)) {
            spec += '*';
            // A negative width from an argument means left alignment: -25 acts as the - flag with
            // a width of 25.
            g.slots.push_back(pick(-25, 25));
        } else if (chance(50)) {
            // A written width starts at 1, because a leading 0 would be read as the zero flag.
            spec += std::to_string(pick(1, 25));
        }
        if (type != 'c' && chance(50)) {
            if (chance(20)) {
                spec += ".*";
                // A negative precision from an argument counts as none given, so -3 to -1 cover
                // that rule.
                g.slots.push_back(pick(-3, 30));
            } else {
                // One time in ten the point stands alone, which means a precision of zero.
                spec += "." + (chance(10) ? std::string() : std::to_string(pick(0, 30)));
            }
        }
        if (isInteger) {
            const int size = pick(0, 2);
            // A plain l is left out on purpose of the shared grammar: the in-house printf reads 32
            // bits for %ld, glibc on x86-64 reads 64.
            spec += size == 1 ? "ll" : size == 2 ? "h" : "";
            g.slots.push_back(integerValue());
        } else if (type == 'c') {
            spec += wide ? "l" : "";
            g.slots.push_back(pick(32, 126));
        } else {
            spec += wide ? "l" : "";
            std::string text;
            const int n = pick(0, 12);
            for (int i = 0; i < n; ++i) {
                // Visible ASCII only, so the wide copy is made character by character and both
                // forms have the same length.
                text += static_cast<char>(pick(33, 126));
            }
            g.narrowTexts.push_back(text);
            g.wideTexts.push_back(std::wstring(text.begin(), text.end()));
            // The address is taken from the stored string, not from the local text, which is gone
            // when this method returns.
            g.slots.push_back(wide ? reinterpret_cast<long long>(g.wideTexts.back().c_str())
                                   : reinterpret_cast<long long>(g.narrowTexts.back().c_str()));
        }
        spec += type;
        g.format += spec;
    }

    std::mt19937 _random;
};

// Spreads the slots into twelve separate arguments, so that one generic lambda can hand the same
// list to either printf.
template <typename Call>
auto withSlots(const Slots& s, Call call) {
    return call(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11]);
}

TEST(InHouseFormatDifferential, NarrowAgreesWithGlibcByteForByte) {
    FormatGenerator generator(20240611);
    for (int round = 0; round < 20000; ++round) {
        const Generated g = generator.next(false);
        char reference[4096];
        const int expected = withSlots(g.slots, [&](auto... a) {
            return std::snprintf(reference, sizeof(reference), g.format.c_str(), a...);
        });
        // A negative result would turn into a huge length in the casts below, so it has to stop
        // the test here.
        ASSERT_GE(expected, 0) << g.format;
        const auto ours = withSlots(
            g.slots, [&](auto... a) { return testsupport::formatNarrow(sizeof(reference), g.format.c_str(), a...); });
        ASSERT_EQ(ours.result, static_cast<std::uint64_t>(expected)) << g.format;
        ASSERT_EQ(ours.text, std::string(reference, static_cast<std::size_t>(expected))) << g.format;
        // Too small an output: glibc's text cut at the same byte, and the
        // full length plus one.
        if (expected > 1) {
            // For every length above 1 this is at most the length itself, so the text cannot fit:
            // a length of 10 gives a size of 6, five characters and the terminator.
            const std::size_t small = static_cast<std::size_t>(expected) / 2 + 1;
            const auto cut = withSlots(
                g.slots, [&](auto... a) { return testsupport::formatNarrow(small, g.format.c_str(), a...); });
            // This overwrites the full reference text, which is why the full comparison comes
            // first.
            withSlots(g.slots,
                            [&](auto... a) { return std::snprintf(reference, small, g.format.c_str(), a...); });
            ASSERT_EQ(cut.result, static_cast<std::uint64_t>(expected) + 1) << g.format;
            ASSERT_EQ(cut.text, std::string(reference).substr(0, cut.text.size())) << g.format;
            // The comparison above looks only at as many characters as were written, so an empty
            // text would pass it; this line requires the output to be filled.
            ASSERT_EQ(cut.text.size(), small - 1) << g.format;
        }
    }
}

TEST(InHouseFormatDifferential, WideAgreesWithGlibc) {
    FormatGenerator generator(7);
    for (int round = 0; round < 10000; ++round) {
        const Generated g = generator.next(true);
        const std::wstring format(g.format.begin(), g.format.end());
        wchar_t reference[4096];
        // Unlike snprintf, swprintf answers a negative number when the text does not fit, so there
        // is no cut text to compare with here.
        const int expected = withSlots(g.slots, [&](auto... a) {
            return std::swprintf(reference, sizeof(reference) / sizeof(reference[0]), format.c_str(), a...);
        });
        ASSERT_GE(expected, 0) << g.format;
        const auto ours = withSlots(
            g.slots, [&](auto... a) { return testsupport::formatWide(4096, format.c_str(), a...); });
        ASSERT_EQ(ours.result, static_cast<std::uint64_t>(expected)) << g.format;
        ASSERT_EQ(ours.text, std::wstring(reference, static_cast<std::size_t>(expected))) << g.format;
    }
}

// The generator's digits are not correctly rounded: they carry the error of
// repeated double arithmetic, a few units in the 14th significant digit at
// worst, on top of the rounding to the precision asked for.
constexpr double kGeneratorError = 1e-13;

TEST(InHouseFormatDifferential, FloatingPointReadsBackWithinTheGeneratorsPrecision) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    std::uniform_int_distribution<int> precision(0, 16);
    for (int round = 0; round < 20000; ++round) {
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        if (round % 2 == 1) {
            value = -value;
        }
        const int p = precision(random);
        const double magnitude = std::fabs(value);

        const std::string e = testsupport::narrowText("%.*e", p, value);
        // With p digits after the leading one, rounding is off by at most half a unit of the last.
        // For 1234 and p = 2 the text is 1.23e+003, off by 4, within 1234 * 0.005 = 6.17.
        ASSERT_LE(std::fabs(std::strtod(e.c_str(), nullptr) - value),
                  magnitude * (0.5 * std::pow(10.0, -p) + kGeneratorError))
            << e << " of " << value;

        // %g takes a precision of 0 as 1. It counts significant digits, the leading one included,
        // hence the exponent 1 - g below.
        const int g = p == 0 ? 1 : p;
        const std::string general = testsupport::narrowText("%.*g", g, value);
        ASSERT_LE(std::fabs(std::strtod(general.c_str(), nullptr) - value),
                  magnitude * (0.5 * std::pow(10.0, 1 - g) + kGeneratorError))
            << general << " of " << value;

        if (magnitude < 1e20) {
            const std::string f = testsupport::narrowText("%.*f", p, value);
            // Fixed notation rounds at a decimal place, so this part of the bound is absolute:
            // 1e-300 printed as 0.000 is right, though all of the value is lost.
            ASSERT_LE(std::fabs(std::strtod(f.c_str(), nullptr) - value),
                      0.5 * std::pow(10.0, -p) + magnitude * kGeneratorError)
                << f << " of " << value;
        }
    }
}

}  // namespace
