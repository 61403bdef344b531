/*
 * Compares formatPlainPrintf with vsnprintf, which serves as the reference for both the text and
 * the place where it is cut. Two variadic helpers, plain and reference, each open their own
 * argument list, because a va_list that a callee has read from cannot be read again. The macro
 * runs both helpers at a roomy and a tight limit, while formats outside the supported set need
 * only return false.
 */
#include "common/logging/PlainPrintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Result {
    bool plain;
    std::string text;
};

Result plain(std::size_t limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Starts with text in the string, so a formatter that appended to it or left it untouched
    // would differ from the reference.
    Result result{false, "left over"};
    result.plain = common::formatPlainPrintf(result.text, limit, format, arguments);
    va_end(arguments);
    return result;
}

std::string reference(std::size_t limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // One character more than the limit, for the terminating null that vsnprintf writes within the
    // given size.
    std::string text(limit + 1, '\0');
    const int length = std::vsnprintf(&text[0], text.size(), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length of the uncut text. For "100% of it%" at limit 5 it returns 11,
    // so the minimum keeps the five characters "100% " and drops the null.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(length), limit));
    return text;
}

// Each case formats the same arguments both ways, with a roomy limit and
// with one that cuts the text in its middle.
#define EXPECT_AS_VSNPRINTF(format, ...)                                           \
    for (std::size_t limit : {std::size_t{16383}, std::size_t{5}}) {              \
        const Result result = plain(limit, format, __VA_ARGS__);                    \
        EXPECT_TRUE(result.plain) << format;                                       \
        EXPECT_EQ(result.text, reference(limit, format, __VA_ARGS__))              \
            << format << " cut at " << limit;                                      \
    }

TEST(PlainPrintf, WritesWhatVsnprintfWrites) {
    EXPECT_AS_VSNPRINTF("%s", "");
    // The macro puts a comma before its variable arguments, so it needs at least one; the empty
    // "%s" supplies it without adding text.
    EXPECT_AS_VSNPRINTF("no conversion at all%s", "");
    EXPECT_AS_VSNPRINTF("call %d of the benchmark: %s", 12345, "text");
    // INT_MIN is the edge case here: its magnitude does not fit in an int, so a plain negation
    // would overflow. The long and long long minimums below test the same.
    EXPECT_AS_VSNPRINTF("%d %i %d %d", 0, -7, INT_MIN, INT_MAX);
    EXPECT_AS_VSNPRINTF("%u %u", 0u, UINT_MAX);
    EXPECT_AS_VSNPRINTF("%ld %li %lu", LONG_MIN, LONG_MAX, ULONG_MAX);
    EXPECT_AS_VSNPRINTF("%lld %lli %llu", LLONG_MIN, -1LL, ULLONG_MAX);
    EXPECT_AS_VSNPRINTF("%zu %zd %zi", SIZE_MAX, static_cast<ssize_t>(-42), static_cast<ssize_t>(SSIZE_MAX));
    EXPECT_AS_VSNPRINTF("100%% of %s%%", "it");
    EXPECT_AS_VSNPRINTF("[%s] [%s]", static_cast<const char*>(nullptr), "after a null");
    EXPECT_AS_VSNPRINTF("%s%s%s", "a", "bb", "a text longer than the short limit");
}

TEST(PlainPrintf, LeavesEveryOtherFormatToVsnprintf) {
    EXPECT_FALSE(plain(100, "%5d", 1).plain);
    EXPECT_FALSE(plain(100, "%-3s", "a").plain);
    EXPECT_FALSE(plain(100, "%.2s", "abc").plain);
    EXPECT_FALSE(plain(100, "%02u", 1u).plain);
    EXPECT_FALSE(plain(100, "%x", 255u).plain);
    EXPECT_FALSE(plain(100, "%f", 1.5).plain);
    EXPECT_FALSE(plain(100, "%p", static_cast<void*>(nullptr)).plain);
    EXPECT_FALSE(plain(100, "%c", 'c').plain);
    EXPECT_FALSE(plain(100, "%hd", 1).plain);
    EXPECT_FALSE(plain(100, "%ls", L"wide").plain);
    EXPECT_FALSE(plain(100, "%l%").plain);
    // The unsupported part comes after a conversion that is fine by itself, so the result may turn
    // to false only midway. The text is not checked after a refusal.
    EXPECT_FALSE(plain(100, "text and then %d %", 1).plain);
    EXPECT_FALSE(plain(100, "%s and a width later %*d", "plain", 3, 1).plain);
}

TEST(PlainPrintf, CutsALongArgumentAtTheLimit) {
    const std::string longText(20000, 'x');
    // At limit 16383 the five characters of "head " leave room for 16378 of the 20000 x's, and "
    // tail" is never reached. At limit 5 the argument adds nothing.
    EXPECT_AS_VSNPRINTF("head %s tail", longText.c_str());
}

}  // namespace
