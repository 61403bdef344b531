/*
 * Pins down how the byte buffer handles its storage: when it keeps or replaces it, how far
 * capacity grows, and what copying and moving leave behind. Two helpers turn text into a buffer
 * and back, so contents are compared as strings. The addresses and capacities checked beside them
 * show whether the storage changed.
 */
#include "common/core/NonInitializingBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace core {
namespace {

using Buffer = NonInitializingBuffer<std::uint8_t>;

std::string contents(const Buffer& buffer) {
    return std::string(buffer.begin(), buffer.end());
}

Buffer bufferOf(const std::string& text) {
    Buffer buffer;
    buffer.assign_from_range(reinterpret_cast<const std::uint8_t*>(text.data()),
                             reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
    return buffer;
}

TEST(NonInitializingBuffer, BytesWrittenBehindEndJoinOnResize) {
    Buffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.reserve(16);
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_TRUE(buffer.empty());
    // Writing behind end() is allowed up to the reserved 16 bytes. The resize then takes the four
    // bytes in without clearing them and stays in the same storage.
    std::memcpy(buffer.end(), "wxyz", 4);
    const auto* storage = buffer.data();
    buffer.resize(4);
    EXPECT_EQ(contents(buffer), "wxyz");
    EXPECT_EQ(buffer.data(), storage);
}

TEST(NonInitializingBuffer, GrowthCapacities) {
    Buffer empty;
    empty.resize(10);
    EXPECT_EQ(empty.capacity(), 10u);

    Buffer full(10);
    EXPECT_EQ(full.capacity(), 10u);
    std::memcpy(full.data(), "0123456789", 10);
    full.resize(11);
    // One byte over the capacity takes it to 21. Ten bytes are carried over and compared; the
    // eleventh has not been written.
    EXPECT_EQ(full.capacity(), 21u);
    EXPECT_EQ(std::string(full.begin(), full.begin() + 10), "0123456789");

    // Asking for less keeps the capacity, in reserve() as in resize().
    full.reserve(5);
    EXPECT_EQ(full.capacity(), 21u);
    full.resize(3);
    EXPECT_EQ(full.capacity(), 21u);
    EXPECT_EQ(contents(full), "012");
}

TEST(NonInitializingBuffer, InsertInPlaceAndWithReallocation) {
    Buffer buffer = bufferOf("abef");
    buffer.reserve(8);
    const std::string middle = "cd";
    auto* inserted = buffer.insert_from_range(buffer.begin() + 2, reinterpret_cast<const std::uint8_t*>(middle.data()),
                                              reinterpret_cast<const std::uint8_t*>(middle.data()) + 2);
    EXPECT_EQ(inserted, buffer.begin() + 2);
    EXPECT_EQ(contents(buffer), "abcdef");
    EXPECT_EQ(buffer.capacity(), 8u);

    const std::string tail = "ghijk";
    // 6 + 5 = 11 bytes don't fit in 8, so the storage is replaced and the pointer returned lies in
    // the new one.
    inserted = buffer.insert_from_range(buffer.end(), reinterpret_cast<const std::uint8_t*>(tail.data()),
                                        reinterpret_cast<const std::uint8_t*>(tail.data()) + tail.size());
    EXPECT_EQ(contents(buffer), "abcdefghijk");
    EXPECT_EQ(buffer.capacity(), 12u);  // max(6, 5) + 6
    EXPECT_EQ(inserted, buffer.begin() + 6);
}

TEST(NonInitializingBuffer, InsertOfItsOwnContentsIsSafe) {
    Buffer buffer = bufferOf("abc");  // full: insertion must reallocate
    buffer.insert_from_range(buffer.begin(), buffer.begin(), buffer.end());
    EXPECT_EQ(contents(buffer), "abcabc");

    buffer.reserve(32);
    // Now there is room, and the source overlaps the bytes that shift: a, then the inserted abc,
    // then bcabc.
    buffer.insert_from_range(buffer.begin() + 1, buffer.begin(), buffer.begin() + 3);
    EXPECT_EQ(contents(buffer), "aabcbcabc");
}

TEST(NonInitializingBuffer, CopiesAreDeepAndMovesEmptyTheSource) {
    Buffer original = bufferOf("payload");
    Buffer copy(original);
    copy[0] = 'P';
    EXPECT_EQ(contents(original), "payload");
    EXPECT_EQ(contents(copy), "Payload");

    Buffer small = bufferOf("xy");
    small.reserve(64);
    const auto* storage = small.data();
    small = original;
    EXPECT_EQ(small.data(), storage);  // fits: storage reused
    EXPECT_EQ(contents(small), "payload");

    Buffer moved(std::move(original));
    EXPECT_EQ(contents(moved), "payload");
    EXPECT_EQ(original.data(), nullptr);
    EXPECT_EQ(original.capacity(), 0u);

    copy = std::move(moved);
    EXPECT_EQ(contents(copy), "payload");
    // Reading a moved-from buffer is intended here: it has to be empty.
    EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace core
