#include "network/http/Gzip.h"
#include "network/http/GzipBlocks.h"
#include "support/ByteBufferText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>

namespace compression {
namespace {

using testsupport::byteBufferOf;
using testsupport::textOf;

// Log-like text (compresses well) with random bytes mixed in (does not).
std::string sample(std::size_t size, unsigned seed = 1) {
    std::mt19937 engine(seed);
    std::string text;
    while (text.size() < size) {
        text += "2030-06-01 12:00:00 [Info] request " + std::to_string(engine() % 100000) + " took ";
        text += static_cast<char>(engine());
        text += " ms\n";
    }
    text.resize(size);
    return text;
}

std::string compressed(const std::string& input) {
    GzipCompressStream stream;
    ByteBuffer output;
    const ByteBuffer in = byteBufferOf(input);
    EXPECT_TRUE(stream.Process(in, output));
    EXPECT_TRUE(stream.Finish(output));
    return textOf(output);
}

std::string decompressed(const std::string& gzip, bool expectOk = true) {
    ByteBuffer output;
    EXPECT_EQ(GzipDecompress(gzip.data(), gzip.size(), output), expectOk);
    return textOf(output);
}

TEST(Gzip, CompressedDataIsAGzipMemberThatDecodesToTheInput) {
    for (const std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 300000u}) {
        const std::string input = sample(size);
        const std::string gzip = compressed(input);
        ASSERT_GE(gzip.size(), 3u);
        EXPECT_EQ(gzip.substr(0, 3), "\x1f\x8b\x08") << size;
        EXPECT_EQ(decompressed(gzip), input) << size;
    }
}

TEST(Gzip, OurOutputPassesGunzipAndGzipOutputDecodes) {
    testsupport::TempDir dir;
    const std::string input = sample(200000, 7);

    const std::string ours = dir.write("ours.gz", compressed(input));
    EXPECT_EQ(testsupport::runProgram({"gunzip", "-t", ours}), 0);
    std::string unzipped;
    EXPECT_EQ(testsupport::runProgram({"gunzip", "-c", ours}, &unzipped), 0);
    EXPECT_EQ(unzipped, input);

    const std::string plain = dir.write("theirs", input);
    ASSERT_EQ(testsupport::runProgram({"gzip", "-9", "-k", plain}), 0);
    EXPECT_EQ(decompressed(testsupport::readFile(plain + ".gz")), input);
}

TEST(Gzip, DecompressHandlesEmptyCutOffTrailingAndDamagedInput) {
    const std::string input = sample(100000, 3);
    const std::string gzip = compressed(input);

    EXPECT_EQ(decompressed(""), "");
    // A stream cut off early fails: only its end vouches for the data. What
    // it held is in the output all the same.
    const std::string prefix = decompressed(gzip.substr(0, gzip.size() / 2), false);
    EXPECT_FALSE(prefix.empty());
    EXPECT_EQ(input.compare(0, prefix.size(), prefix), 0);
    // A second member or trailing bytes fail, with the first member decoded.
    EXPECT_EQ(decompressed(gzip + compressed("second"), false), input);
    EXPECT_EQ(decompressed(gzip + "x", false), input);
    std::string damaged = gzip;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    decompressed(damaged, false);
    decompressed("not gzip at all", false);

    ByteBuffer output = byteBufferOf("stale");
    const std::string small = compressed("fresh");
    EXPECT_TRUE(GzipDecompress(small.data(), small.size(), output));
    EXPECT_EQ(textOf(output), "fresh");
}

// The last bytes of a stream cut off can decode to more than the room left
// in the output's block: what they hold is handed out all the same.
TEST(Gzip, DecompressDrainsWhatTheLastInputHolds) {
    // A gzip header; a stored block of 16383 bytes; then the start of a
    // final block of fixed codes: one match of 258 bytes at distance 1, and
    // the stream ends there.
    std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gzip += std::string("\x00\xff\x3f\x00\xc0", 5) + std::string(16383, 'a');
    gzip += "\x1b\x05";
    const std::string output = decompressed(gzip, false);
    EXPECT_EQ(output.size(), 16383u + 258u);
    EXPECT_EQ(output.find_first_not_of('a'), std::string::npos);
}

// A bound on the output stops the inflate near it, whatever the input
// would still give.
TEST(Gzip, BoundedDecompressStopsAtTheLimit) {
    const std::string input = sample(100000, 4);
    const std::string gzip = compressed(input);
    const std::string huge = compressed(std::string(64u << 20, '\0'));
    const struct {
        const std::string* gzip;
        std::uint64_t limit;
        BoundedGzipResult result;
    } cases[] = {
        {&gzip, input.size(), BoundedGzipResult::Decoded},
        {&gzip, input.size() - 1, BoundedGzipResult::TooLarge},
        {&gzip, 0, BoundedGzipResult::TooLarge},
        {&huge, 1u << 20, BoundedGzipResult::TooLarge},
    };
    for (const auto& c : cases) {
        ByteBuffer output = byteBufferOf("stale");
        EXPECT_EQ(GzipDecompress(c.gzip->data(), c.gzip->size(), output, c.limit), c.result) << c.limit;
        EXPECT_LE(output.capacity(), 2 * (c.limit + GzipDecompressStream::kBlockSize)) << c.limit;
        if (c.result == BoundedGzipResult::Decoded) {
            EXPECT_EQ(textOf(output), input);
        } else {
            EXPECT_EQ(output.size(), 0u);
        }
    }
    ByteBuffer output;
    const std::string damaged = gzip + "x";
    EXPECT_EQ(GzipDecompress(damaged.data(), damaged.size(), output, 1u << 20), BoundedGzipResult::Damaged);
    const std::string cut = gzip.substr(0, gzip.size() - 4);
    EXPECT_EQ(GzipDecompress(cut.data(), cut.size(), output, 1u << 20), BoundedGzipResult::Damaged)
        << "without the length of its trailer";
    const std::string empty = compressed("");
    EXPECT_EQ(GzipDecompress(empty.data(), empty.size(), output, 0), BoundedGzipResult::Decoded);
    // A trailer that claims 4 GiB reserves no more than the limit allows.
    const std::string boasting = gzip.substr(0, gzip.size() - 4) + std::string(4, '\xff');
    ByteBuffer fresh;
    EXPECT_EQ(GzipDecompress(boasting.data(), boasting.size(), fresh, 1u << 20), BoundedGzipResult::Damaged);
    EXPECT_LE(fresh.capacity(), 2 * ((1u << 20) + GzipDecompressStream::kBlockSize));
}

// Room for each block grows at least by doubling: a large body is copied a
// constant number of times on average, not once per 16 KiB block.
TEST(Gzip, OutputRoomGrowsGeometrically) {
    ByteBuffer buffer;
    std::size_t growths = 0;
    std::size_t capacity = buffer.capacity();
    for (int block = 0; block < 1024; ++block) {
        detail::ReserveBlock(buffer, GzipCompressStream::kBlockSize);
        ASSERT_GE(buffer.capacity() - buffer.size(), GzipCompressStream::kBlockSize);
        buffer.resize(buffer.size() + GzipCompressStream::kBlockSize);
        if (buffer.capacity() != capacity) {
            ++growths;
            capacity = buffer.capacity();
        }
    }
    EXPECT_LE(growths, 12u);
}

TEST(GzipCompressFile, WritesAGzipFileOfTheInput) {
    testsupport::TempDir dir;
    const std::string input = sample(70000, 5);
    const std::string source = dir.write("in.txt", input);
    const std::string target = dir.file("out.gz");
    EXPECT_TRUE(GzipCompressFile(source, target));
    EXPECT_EQ(testsupport::runProgram({"gunzip", "-t", target}), 0);
    EXPECT_EQ(decompressed(testsupport::readFile(target)), input);

    const std::string empty = dir.write("empty.txt", "");
    const std::string emptyTarget = dir.file("empty.gz");
    EXPECT_TRUE(GzipCompressFile(empty, emptyTarget));
    EXPECT_EQ(testsupport::runProgram({"gunzip", "-t", emptyTarget}), 0);
    EXPECT_EQ(decompressed(testsupport::readFile(emptyTarget)), "");
}

// An input that cannot be read is a failure, not an empty file.
TEST(GzipCompressFile, FailsWhenTheInputCannotBeReadOrTheOutputWritten) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.gz");
    EXPECT_FALSE(GzipCompressFile(dir.file("missing.txt"), target));
    struct stat info {};
    EXPECT_NE(::stat(target.c_str(), &info), 0) << "no output for a missing input";

    dir.write("folder/.keep", "");
    EXPECT_FALSE(GzipCompressFile(dir.file("folder"), target));

    const std::string source = dir.write("in.txt", "data");
    EXPECT_FALSE(GzipCompressFile(source, dir.file("no/such/folder/out.gz")));
}

}  // namespace
}  // namespace compression
