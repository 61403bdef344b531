// The in-house printf in both widths: every point where its grammar differs
// from POSIX, the bounded output, and the hard limits of floating-point text.
#include "inputlib/FormatText.h"
#include "inputlib/ZQXFloat2Str.h"
#include "inputlib/ZQXStrFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using testsupport::formatNarrow;
using testsupport::formatWide;
using testsupport::narrowText;
using testsupport::wideText;
using testsupport::widen;

// A format in both widths, from one literal.
#define BOTH(format) format, L"" format

// Both engines give the same text for arguments that are no strings.
template <typename... Args>
void expectBoth(const std::string& expected, const char* narrowFormat, const wchar_t* wideFormat, Args... args) {
    EXPECT_EQ(narrowText(narrowFormat, args...), expected) << "narrow " << narrowFormat;
    EXPECT_EQ(wideText(wideFormat, args...), widen(expected)) << "wide " << narrowFormat;
}

TEST(InHouseFormat, IntegersReadTheirSizePrefix) {
    const long long wide = 0x100000001LL;
    expectBoth("1", BOTH("%ld"), wide);
    expectBoth("1", BOTH("%d"), wide);
    expectBoth("1", BOTH("%I32d"), wide);
    expectBoth("4294967297", BOTH("%lld"), wide);
    expectBoth("4294967297", BOTH("%I64d"), wide);
    expectBoth("4294967297", BOTH("%Id"), wide);
    expectBoth("ffffffff", BOTH("%x"), 0x1FFFFFFFFLL);
    expectBoth("1FFFFFFFF", BOTH("%IX"), 0x1FFFFFFFFLL);
    expectBoth("1", BOTH("%hd"), 65537);
    expectBoth("65535", BOTH("%hu"), -1);
    expectBoth("-1", BOTH("%i"), -1);
    expectBoth("4294967295", BOTH("%u"), -1);
    expectBoth("-9223372036854775808", BOTH("%lld"), std::numeric_limits<long long>::min());
    // L, F and N are accepted and ignored.
    expectBoth("ff", BOTH("%Fx"), 255);
    expectBoth("7", BOTH("%Nd"), 7);
}

TEST(InHouseFormat, FlagsWidthAndPrecisionAsPosix) {
    expectBoth("+5| 5|-0042|42   |   42", BOTH("%+d|% d|%05d|%-05d|%*d"), 5, 5, -42, 42, 5, 42);
    expectBoth("42   |42", BOTH("%*d|%.*d"), -5, 42, -1, 42);
    expectBoth("010|0xff|0XFF|0|", BOTH("%#o|%#x|%#X|%#x|%.0d"), 8, 255, 255, 0, 0);
    expectBoth("  007|   42", BOTH("%5.3d|%05.1d"), 7, 42);
    expectBoth("0", BOTH("%#.0o"), 0);
    // Integer precision stops at 512 digits.
    EXPECT_EQ(narrowText("%.600d", 1).size(), 512u);
    EXPECT_EQ(wideText(L"%.600d", 1).size(), 512u);
}

TEST(InHouseFormat, PointerIsSixteenUpperCaseDigits) {
    auto* p = reinterpret_cast<void*>(std::uintptr_t{0x1234});
    expectBoth("0000000000001234", BOTH("%p"), p);
    expectBoth("0X0000000000001234", BOTH("%#p"), p);
    expectBoth("  0000000000ABCDEF", BOTH("%18p"), reinterpret_cast<void*>(std::uintptr_t{0xABCDEF}));
}

TEST(InHouseFormat, FloatingPointWithThreeDigitExponents) {
    expectBoth("1.500000e+000", BOTH("%e"), 1.5);
    expectBoth("0.00e+000", BOTH("%.2e"), 0.0);
    expectBoth("1.000000E+100|1.000000e-300", BOTH("%E|%e"), 1e100, 1e-300);
    // Rounding adds 5 to the digit after the last: a half goes up.
    expectBoth("-1.235e+003", BOTH("%.3e"), -1234.5);
    expectBoth("524|0|1|0.1", BOTH("%.0f|%.0f|%.0f|%.1f"), 523.7, 0.4, 0.6, 0.05);
    expectBoth("3.|1.", BOTH("%#.0f|%#g"), 3.0, 1.0);
    expectBoth("-000003.14|+2.50|  -inf", BOTH("%010.2f|%+.2f|%6f"), -3.14159, 2.5, -INFINITY);
    // %a and %A are %f; upper case also turns inf and nan into INF and NAN.
    expectBoth("2.500000|INF|NAN|inf|nan", BOTH("%a|%A|%E|%f|%f"), 2.5, INFINITY, NAN, INFINITY, -NAN);
    // The digits come from repeated double arithmetic: 0.1 times 10 is 1
    // exactly, so no binary remainder shows, unlike an exact expansion.
    expectBoth("0.10000000000000000000", BOTH("%.20f"), 0.1);
}

TEST(InHouseFormat, GeneralStyleDropsTrailingZeros) {
    expectBoth("100000|1e+006|0.0001|1e-005", BOTH("%g|%g|%g|%g"), 100000.0, 1000000.0, 0.0001, 0.00001);
    expectBoth("0|2.5|1e+006|1.E+006", BOTH("%g|%g|%.0g|%#G"), 0.0, 2.50, 1234567.0, 1000000.0);
    expectBoth("3.14159|1.23457e+010|1.1", BOTH("%g|%g|%#.5g"), 3.14159265, 12345678901.0, 1.1);
}

TEST(InHouseFormat, StringsSwapWidthWithTheEngine) {
    const char* euroUtf8 = "\xE2\x82\xAC";
    // Narrow engine: %s narrow, %S wide (encoded), prefixes fix the width.
    EXPECT_EQ(narrowText("%s|%S|%hS|%ls|%ws", "ab", L"\u00E9\u20AC", "cd", L"e", L"f"),
              "ab|\xC3\xA9\xE2\x82\xAC|cd|e|f");
    // The width counts the argument's own units: one wide character.
    EXPECT_EQ(narrowText("%5S|%-3.1s|", L"\u20AC", "xyz"), std::string("    ") + euroUtf8 + "|x  |");
    EXPECT_EQ(narrowText("%c%C%lc", 'A', 0x20AC, 0xE9), "A\xE2\x82\xAC\xC3\xA9");
    // Wide engine: %s wide, %S narrow (decoded), an invalid byte becomes "?".
    EXPECT_EQ(wideText(L"%s|%S|%hs|%hs|%ls", L"ab", "\xC3\xA9", euroUtf8, "a\xC3", L"w"), L"ab|\u00E9|\u20AC|a?|w");
    EXPECT_EQ(wideText(L"%5hs|%c%C%hc%C", euroUtf8, L'\u20AC', 'A', 'B', 0xE9), L"  \u20AC|\u20ACAB?");
}

TEST(InHouseFormat, NullStringsPrintNothing) {
    expectBoth("[     ]|[]|[]", BOTH("[%5s]|[%s]|[%S]"), static_cast<void*>(nullptr), static_cast<void*>(nullptr),
               static_cast<void*>(nullptr));
    expectBoth("[]|[  ]", BOTH("[%Z]|[%-2Z]"), static_cast<void*>(nullptr), static_cast<void*>(nullptr));
}

TEST(InHouseFormat, CountedStrings) {
    char narrow[] = "abcdef";
    wchar_t wide[] = L"xyz\u20AC";
    ZQXCountedString narrowCounted{3, 6, narrow};
    ZQXCountedString wideCounted{static_cast<std::int16_t>(4 * sizeof(wchar_t)), 16, wide};
    ZQXCountedString noText{5, 5, nullptr};
    EXPECT_EQ(narrowText("%Z|%wZ|%Z|%4.2Z", &narrowCounted, &wideCounted, &noText, &narrowCounted),
              "abc|xyz\xE2\x82\xAC||  ab");
    EXPECT_EQ(wideText(L"%Z|%wZ|%Z", &narrowCounted, &wideCounted, &noText), L"abc|xyz\u20AC|");
    // Only w reads the text as wide: l and h leave it narrow in both engines.
    char eight[] = "abcdefgh";
    ZQXCountedString eightCounted{8, 9, eight};
    EXPECT_EQ(narrowText("%lZ|%hZ|%wZ", &eightCounted, &eightCounted, &wideCounted), "abcdefgh|abcdefgh|xyz\xE2\x82\xAC");
    EXPECT_EQ(wideText(L"%lZ|%hZ|%wZ", &eightCounted, &eightCounted, &wideCounted), L"abcdefgh|abcdefgh|xyz\u20AC");
}

TEST(InHouseFormat, GrammarFaultEndsTheWholeFormatting) {
    // z lies outside the grammar's characters, so %zu ends the output.
    expectBoth("1 ", BOTH("%d %zu %d"), 1, 2, 3);
    expectBoth("a", BOTH("a%nb"), 1);
    expectBoth("a", BOTH("a%jd"), 1);
    expectBoth("x", BOTH("x%5-d"), 1);
    expectBoth("x", BOTH("x%.2.3d"), 1);
    expectBoth("x", BOTH("x%*5d"), 1, 2);
    expectBoth("x", BOTH("x%qd"), 1);
    // An I that starts no size is plain text, and so is what follows.
    expectBoth("Iz 7|I3x", BOTH("%Iz %d|%I3x"), 7);
    expectBoth("100%|abc", BOTH("100%%|abc%"));
}

TEST(InHouseFormat, BoundedOutputStopsAtTheFirstUnitThatDoesNotFit) {
    // Measuring answers the length plus one.
    EXPECT_EQ(formatNarrow(0, "%d", 42).result, 3u);
    EXPECT_EQ(formatWide(0, L"%d", 42).result, 3u);
    EXPECT_EQ(formatNarrow(0, "").result, 1u);
    // Exactly enough room, and one short.
    const auto fits = formatNarrow(6, "%d", 12345);
    EXPECT_EQ(fits.text, "12345");
    EXPECT_EQ(fits.result, 5u);
    const auto cut = formatNarrow(5, "%d", 12345);
    EXPECT_EQ(cut.text, "1234");
    EXPECT_EQ(cut.result, 6u);
    const auto wideCut = formatWide(3, L"%s!", L"abc");
    EXPECT_EQ(wideCut.text, L"ab");
    EXPECT_EQ(wideCut.result, 5u);
    // A wide character in the narrow engine is written whole or not at all,
    // and nothing after it is written either.
    const auto encoded = formatNarrow(4, "a%Sb", L"\u20AC");
    EXPECT_EQ(encoded.text, "a");
    EXPECT_EQ(encoded.result, 6u);
}

TEST(InHouseFormat, MultibyteLiteralIsCopiedWhole) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous == nullptr ? "C" : previous;
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const auto cut = formatNarrow(4, "ab\xE2\x82\xAC");
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(cut.text, "ab");
    EXPECT_EQ(cut.result, 6u);
}

// Large values at large precisions pass the 312 digits and the 511
// characters: the text is cut there, and nothing is written past either
// (the sanitizers watch).
TEST(InHouseFormat, FloatingPointTextIsClippedAtItsLimits) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* format;
        double value;
        std::size_t length;  // 0: any length up to the limit
    };
    const Case cases[] = {
        {"%.310f", 1e308, 511}, {"%.310f", max, 511},  {"%.400f", -max, 511},  {"%.310e", max, 317},
        {"%.310g", max, 0},     {"%.310f", tiny, 312}, {"%.310e", tiny, 317},  {"%.500e", 1.0, 317},
        {"%.310f", 0.999999, 312}, {"%+.310G", -max, 0}, {"%#.310a", 1e300, 0},
    };
    for (const auto& c : cases) {
        const std::string text = narrowText(c.format, c.value);
        const std::size_t wideLength = wideText(widen(c.format).c_str(), c.value).size();
        if (c.length == 0) {
            EXPECT_LE(text.size(), 511u) << c.format;
        } else {
            EXPECT_EQ(text.size(), c.length) << c.format << " " << c.value;
        }
        EXPECT_EQ(wideLength, text.size()) << c.format;
    }
    // The integer digits of 1e308 lead the fixed text; beyond the digit
    // buffer only zeros follow.
    const std::string fixed = narrowText("%.310f", 1e308);
    EXPECT_EQ(fixed.substr(0, 3), "100");
    EXPECT_EQ(fixed[309], '.');
    // The generator on its own stops at its own text limit too.
    char out[1024];
    EXPECT_EQ(ZQXFloat2StrEx(max, out, sizeof(out), 400, false, false, false, false), 511u);
    EXPECT_EQ(ZQXFloat2StrEx(max, out, 10, 400, false, false, false, false), 512u);
    EXPECT_EQ(std::string(out), "179769313");
}

}  // namespace
