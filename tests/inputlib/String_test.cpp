// The in-house reference-counted string: sharing, copy on write, its own
// text as an argument, the capacity rules, and running out of memory.
#include "inputlib/FailingHeap.h"
#include "inputlib/ZQXString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NarrowBuffer = TZQXStringBuffer<char>;
using testsupport::FailingHeap;
using testsupport::OutOfMemory;

TEST(InHouseString, EmptyTextSharesTheEmptyBufferAndNullHasNone) {
    const CZQXStringA empty("");
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_EQ(empty.GetBuffer(), NarrowBuffer::SharedEmpty());
    EXPECT_EQ(NarrowBuffer::SharedEmpty()->capacity, 16u);
    const CZQXStringW wideEmpty(L"");
    EXPECT_EQ(wideEmpty.GetBuffer(), TZQXStringBuffer<wchar_t>::SharedEmpty());
    const CZQXStringA none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetBuffer(), nullptr);
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_STREQ(none.CStrSafe(), "");
    // The shared empty buffer is never written: changing the string copies.
    CZQXStringA changed("");
    changed.Cat("x");
    EXPECT_NE(changed.GetBuffer(), NarrowBuffer::SharedEmpty());
    EXPECT_EQ(NarrowBuffer::SharedEmpty()->length, 0u);
}

TEST(InHouseString, OwnTextAsArgument) {
    for (bool shared : {false, true}) {
        CZQXStringA text("hello world");
        const CZQXStringA copy = shared ? text : CZQXStringA();
        // Through a volatile: GCC's bounds check at -O2 follows the pointer
        // back to the header the text lies behind (or to the shared empty
        // text) and takes the read for one beyond it.
        const char* volatile own = text.CStrSafe() + 6;
        text.Set(own, 3);
        EXPECT_STREQ(text.CStrSafe(), "wor") << shared;
        EXPECT_STREQ(copy.CStrSafe(), shared ? "hello world" : "") << shared;
    }
    for (bool shared : {false, true}) {
        // Fifteen characters fill a buffer of 16: doubling moves the block.
        CZQXStringA text("abcdefghijklmno");
        const CZQXStringA copy = shared ? text : CZQXStringA();
        text.Cat(text.CStrSafe());
        EXPECT_STREQ(text.CStrSafe(), "abcdefghijklmnoabcdefghijklmno") << shared;
        // A piece running past the string's end is clipped to it.
        text.Cat(text.CStrSafe() + 28, 10);
        EXPECT_STREQ(text.CStrSafe(), "abcdefghijklmnoabcdefghijklmnono") << shared;
    }
}

TEST(InHouseString, ChangingACopyLeavesTheOriginal) {
    const CZQXStringA original("original");
    CZQXStringA cat = original;
    CZQXStringA formatted = original;
    CZQXStringA catFormatted = original;
    CZQXStringA replaced = original;
    CZQXStringA converted = original;
    CZQXStringA assigned = original;
    EXPECT_EQ(cat.GetBuffer(), original.GetBuffer());
    cat.Cat("!");
    formatted.Format("%d", 1);
    catFormatted.CatFormat("%d", 2);
    replaced.Replace("ig", "-");
    converted.SetUTF8(CZQXStringW(L"w"));
    assigned = "new";
    EXPECT_STREQ(original.CStrSafe(), "original");
    EXPECT_EQ(original.GetBuffer()->refCount, 0);
    EXPECT_STREQ(cat.CStrSafe(), "original!");
    EXPECT_STREQ(formatted.CStrSafe(), "1");
    EXPECT_STREQ(catFormatted.CStrSafe(), "original2");
    EXPECT_STREQ(replaced.CStrSafe(), "or-inal");
    EXPECT_STREQ(converted.CStrSafe(), "w");
    EXPECT_STREQ(assigned.CStrSafe(), "new");
}

TEST(InHouseString, AssignmentCopiesIntoRoomOrShares) {
    CZQXStringA roomy("0123456789");
    const CZQXStringA shorter("abc");
    roomy = shorter;
    EXPECT_NE(roomy.GetBuffer(), shorter.GetBuffer());
    EXPECT_STREQ(roomy.CStrSafe(), "abc");
    const CZQXStringA longer("a text longer than sixteen");
    roomy = longer;
    EXPECT_EQ(roomy.GetBuffer(), longer.GetBuffer());
    // An empty other clears an own buffer in place, and gives a shared one up.
    CZQXStringA own("own");
    const NarrowBuffer* ownBuffer = own.GetBuffer();
    own = CZQXStringA("");
    EXPECT_EQ(own.GetBuffer(), ownBuffer);
    EXPECT_EQ(own.GetLength(), 0u);
    roomy = CZQXStringA("");
    EXPECT_EQ(roomy.GetBuffer(), nullptr);
}

TEST(InHouseString, CapacityRules) {
    // A new buffer: multiples of 16, at least 16.
    EXPECT_EQ(CZQXStringA("a").GetBuffer()->capacity, 16u);
    EXPECT_EQ(CZQXStringA("0123456789abcdef").GetBuffer()->capacity, 32u);
    // Formatting 100 characters into an own buffer of 16 doubles it to 128.
    CZQXStringA formatted("a");
    formatted.Format("%100s", "");
    EXPECT_EQ(formatted.GetLength(), 100u);
    EXPECT_EQ(formatted.GetBuffer()->capacity, 128u);
    // From 32768 on growth is in steps of 65536.
    for (const auto& row : {std::pair<std::uint64_t, std::uint64_t>{40000, 65536}, {70000, 131072}, {1000, 32768}}) {
        NarrowBuffer* buffer = NarrowBuffer::Create(nullptr, 32767);
        ASSERT_EQ(buffer->capacity, 32768u);
        buffer = NarrowBuffer::Expand(buffer, row.first);
        EXPECT_EQ(buffer->capacity, row.second) << row.first;
        NarrowBuffer::Release(buffer);
    }
    // A copy made for writing: multiples of 16 below 65536, then of 65536.
    const CZQXStringA shared("shared");
    for (const auto& row : {std::pair<std::uint64_t, std::uint64_t>{3, 16}, {33, 48}, {65537, 131072}}) {
        NarrowBuffer* held = const_cast<NarrowBuffer*>(shared.GetBuffer());
        NarrowBuffer::AddRef(held);
        NarrowBuffer* copy = NarrowBuffer::Modify(held, row.first, true);
        EXPECT_NE(copy, held);
        EXPECT_EQ(copy->capacity, row.second) << row.first;
        EXPECT_STREQ(copy->Text(), "shared");
        NarrowBuffer::Release(copy);
    }
    EXPECT_EQ(shared.GetBuffer()->refCount, 0);
}

TEST(InHouseString, FormatAndConversionsReuseAnOwnBuffer) {
    CZQXStringA text("0123456789012345678901234567890");
    const NarrowBuffer* buffer = text.GetBuffer();
    text.Format("%s-%d", "x", 7);
    text.CatFormat("%c", '!');
    text.SetUTF8(CZQXStringW(L"\u20AC"));
    EXPECT_EQ(text.GetBuffer(), buffer);
    EXPECT_STREQ(text.CStrSafe(), "\xE2\x82\xAC");
    CZQXStringW wide;
    wide.SetANSI(text);
    EXPECT_STREQ(wide.CStrSafe(), L"\u20AC");
    wide.SetUTF8(CZQXStringA(""));
    EXPECT_EQ(wide.GetLength(), 0u);
    // Formatting nothing into no buffer leaves none.
    CZQXStringA none;
    none.Format("%s", "");
    EXPECT_EQ(none.GetBuffer(), nullptr);
    none.CatFormat("%d", 12);
    EXPECT_STREQ(none.CStrSafe(), "12");
}

TEST(InHouseString, ReplaceMakesANewBuffer) {
    CZQXStringA line("message\r\nwith a break\r\n");
    const NarrowBuffer* before = line.GetBuffer();
    line.Replace("\r\n", "");
    EXPECT_STREQ(line.CStrSafe(), "messagewith a break");
    EXPECT_NE(line.GetBuffer(), before);
    CZQXStringA gone("\r\n");
    gone.Replace("\r\n", "");
    EXPECT_EQ(gone.GetBuffer(), nullptr);
}

TEST(InHouseString, OutOfMemoryLeavesAnEmptyOrAnUnchangedString) {
    using String = TZQXString<char, FailingHeap>;
    String appended("abc");
    String formatted("abc");
    String shared("abc");
    const String other = shared;
    String created;
    {
        OutOfMemory noMemory;
        // The old text stays, still terminated.
        appended.CatFormat("%100s", "x");
        shared.CatFormat("%d", 1);
        formatted.Format("%100s", "x");
        created.Set("text");
    }
    EXPECT_STREQ(appended.CStrSafe(), "abc");
    EXPECT_EQ(appended.GetLength(), 3u);
    EXPECT_STREQ(shared.CStrSafe(), "abc");
    EXPECT_EQ(formatted.GetBuffer(), nullptr);
    EXPECT_EQ(created.GetBuffer(), nullptr);
    EXPECT_STREQ(other.CStrSafe(), "abc");
}

}  // namespace
