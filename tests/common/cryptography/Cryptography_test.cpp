/*
 * Compares the hash templates with the openssl command run on the same bytes, and checks that the
 * random generators repeat for equal seeds and differ in their secure forms. For a digest,
 * opensslDigest writes the input to a temporary file and run() captures what the command prints.
 * Seed 0 is the special case that ties the output to the clock.
 */
#include "common/cryptography/Hash.h"
#include "common/cryptography/RandomSequence.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <set>

namespace cryptography {
namespace {

// Runs a command and returns its standard output.
std::string run(const std::string& command) {
    // unique_ptr calls pclose on return and skips it for the null that popen gives on failure; the
    // output is then empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof(chunk), pipe.get()) != nullptr) {
        output += chunk;
    }
    return output;
}

// The digest as the openssl command prints it for the same bytes.
std::string opensslDigest(const char* algorithm, const std::string& bytes) {
    testsupport::TempDir dir;
    const std::string path = dir.write("input", bytes);
    const std::string line = run(std::string("openssl dgst -") + algorithm + " -r " + path);
    // With -r the line reads "digest *path", so the text before the first space is the digest.
    return line.substr(0, line.find(' '));
}

TEST(Hash, DigestsMatchTheOpensslCommand) {
    // The empty input, a short one, four bytes that hold a NUL and therefore need an explicit
    // length, and one long enough to span many 64-byte hash blocks.
    const std::string inputs[] = {"", "abc", std::string("\x00\xff\n\r", 4), std::string(100000, 'q')};
    for (const auto& input : inputs) {
        const std::string md5 = Hash<MD5>::ToHexString(input.data(), input.size());
        const std::string sha1 = Hash<SHA1>::ToHexString(input.data(), input.size());
        EXPECT_EQ(md5, opensslDigest("md5", input));
        EXPECT_EQ(sha1, opensslDigest("sha1", input));
        EXPECT_TRUE(std::regex_match(md5, std::regex("[0-9a-f]{32}")));
        EXPECT_TRUE(std::regex_match(sha1, std::regex("[0-9a-f]{40}")));
    }
    EXPECT_EQ(Hash<MD5>::ToHexString("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hash<SHA1>::ToHexString("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Hash, ByteBuffersAreExactlyTheDigestSize) {
    const auto md5 = Hash<MD5>::ToByteBuffer("", 0);
    EXPECT_EQ(md5.size(), 16u);
    // Capacity is checked as well as size: the buffer may hold no spare room.
    EXPECT_EQ(md5.capacity(), 16u);
    const auto sha1 = Hash<SHA1>::ToByteBuffer("x", 1);
    EXPECT_EQ(sha1.size(), 20u);
    EXPECT_EQ(sha1.capacity(), 20u);
}

TEST(RandomSequence, SameSeedGivesSameSequence) {
    std::array<std::uint8_t, 16> first{}, second{};
    RandomSequence(first.data(), first.size(), 42);
    RandomSequence(second.data(), second.size(), 42);
    EXPECT_EQ(first, second);
    RandomSequence(second.data(), second.size(), 43);
    EXPECT_NE(first, second);

    EXPECT_EQ(RandomHexadecimalSequence(12, 7), RandomHexadecimalSequence(12, 7));
    EXPECT_EQ(RandomHexadecimalSequence(0, 7), "");

    // Length 0 must write nothing, so the four bytes keep their values.
    std::array<std::uint8_t, 4> untouched{1, 2, 3, 4};
    RandomSequence(untouched.data(), 0, 9);
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(RandomSequence, SeedZeroUsesTheCurrentSecond) {
    // Retried so that a second boundary between the two calls cannot fail it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string a = RandomHexadecimalSequence(8, 0);
        const std::string b = RandomHexadecimalSequence(8, 0);
        // If the second has changed, a and b may come from different seeds, so the attempt proves
        // nothing. Otherwise both must equal the sequence seeded with that second.
        if (std::time(nullptr) != before) {
            continue;
        }
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, RandomHexadecimalSequence(8, static_cast<std::uint32_t>(before)));
        EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-Za-z]{8}")));
        return;
    }
    FAIL() << "no two calls within one second";
}

TEST(RandomSequence, SecureFormsAreUnpredictable) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string text = SecureRandomHexadecimalSequence(8);
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9A-Za-z]{8}"))) << text;
        seen.insert(text);
    }
    // A set drops duplicates, so 20 entries mean that no text came twice.
    EXPECT_EQ(seen.size(), 20u);

    std::array<std::uint8_t, 4> a{}, b{};
    ASSERT_TRUE(SecureRandomSequence(a.data(), a.size()));
    ASSERT_TRUE(SecureRandomSequence(b.data(), b.size()));
    // Four uniform random bytes repeat with a chance of one in 2^32.
    EXPECT_NE(a, b);
    EXPECT_TRUE(SecureRandomSequence(nullptr, 0));
}

}  // namespace
}  // namespace cryptography
