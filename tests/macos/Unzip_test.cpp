// The bounds of every extraction by the system's unzip, against archives that
// Python's zipfile made (tests/peers/bundle_tool.py): what the entries would
// write, counted as unzip inflates them whatever the headers claim, refuses an
// archive past the byte bound before anything is written; a link that leads
// out is swept also when unzip fails.
#include "macos/Unzip.h"
#include "macos/ZipDirectory.h"

#include "support/SignedBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using testsupport::ZipExtras;

constexpr std::uint64_t kMiB = 1 << 20;

ZipExtras withZeros(std::vector<std::pair<std::string, std::uint64_t>> zeros) {
    ZipExtras extras;
    extras.zeros = std::move(zeros);
    return extras;
}

TEST(UnzipBounds, AnArchiveThatWouldWritePastTheBoundIsRefusedBeforeUnzipRuns) {
    ZipExtras lying = withZeros({{"small.bin", 40 * kMiB}});
    lying.claimedSizes = {{"small.bin", 1000}};
    ZipExtras many = withZeros({{"a.bin", 6 * kMiB}, {"b.bin", 6 * kMiB}});
    ZipExtras bzip2;
    bzip2.bzip2Files = {{"b.txt", "text"}};
    ZipExtras encrypted;
    encrypted.files = {{"e.txt", "text"}};
    encrypted.encrypted = {"e.txt"};
    const struct {
        const char* what;
        ZipExtras extras;
        std::string refusal;
    } cases[] = {
        {"a bomb that says what it holds", withZeros({{"bomb.bin", 40 * kMiB}}),
         "it would unpack more than 10485760 bytes"},
        {"a bomb whose headers claim 1000 bytes", lying, "it would unpack more than 10485760 bytes"},
        {"entries that pass the bound only together", many, "it would unpack more than 10485760 bytes"},
        {"a method the count cannot inflate", bzip2, "the entry 'b.txt' is compressed with method 12, which is not taken"},
        {"an encrypted entry", encrypted, "the entry 'e.txt' is encrypted"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir work;
        fs::create_directories(work.file("tree"));
        const std::string archive = work.file("bomb.zip");
        testsupport::zipTree(archive, work.file("tree"), c.extras);
        EXPECT_LT(fs::file_size(archive), kMiB) << c.what;

        macos::UnzipOptions options;
        options.byteLimit = 10 * kMiB;
        const auto extraction = macos::unzipInto(archive, work.file("out"), options);
        EXPECT_EQ(extraction.refusal, c.refusal) << c.what;
        EXPECT_EQ(extraction.status, -1) << c.what << ": unzip must not have run";
        EXPECT_FALSE(fs::exists(work.file("out"))) << c.what;
    }
}

// unzip reads the central directory entry after entry for as long as their
// signatures go on, whatever number the end record gives (it only complains
// afterwards): an entry past that number is unpacked as well, and must be
// counted and checked as well.
TEST(UnzipBounds, EntriesPastTheNumberTheEndRecordGivesAreCountedToo) {
    testsupport::TempDir work;
    work.write("tree/small.txt", "hello");
    const std::string archive = work.file("bomb.zip");
    testsupport::zipTree(archive, work.file("tree"), withZeros({{"bomb.bin", 40 * kMiB}}));
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // One entry on this disk, one in all.
    bytes.replace(end + 8, 4, std::string("\x01\x00\x01\x00", 4));
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    macos::UnzipOptions options;
    options.byteLimit = 10 * kMiB;
    const auto extraction = macos::unzipInto(archive, work.file("out"), options);
    EXPECT_FALSE(extraction.refusal.empty());
    EXPECT_EQ(extraction.status, -1) << "unzip must not have run";
    EXPECT_FALSE(fs::exists(work.file("out/bomb.bin")));
}

TEST(UnzipBounds, WithinTheBoundEveryByteIsWritten) {
    testsupport::TempDir work;
    work.write("tree/App.app/Contents/Info.plist", "<plist/>");
    const std::string archive = work.file("fits.zip");
    testsupport::zipTree(archive, work.file("tree"), withZeros({{"App.app/zeros.bin", 3 * kMiB}}));
    const auto entries = macos::readZipDirectory(archive);
    ASSERT_TRUE(entries.has_value());
    const auto size = macos::zipUnpackedSize(archive, *entries, 3 * kMiB + 8);
    EXPECT_EQ(size.problem, "");
    EXPECT_EQ(size.bytes, 3 * kMiB + 8);
    EXPECT_EQ(macos::zipUnpackedSize(archive, *entries, 3 * kMiB + 7).problem,
              "it would unpack more than 3145735 bytes");

    macos::UnzipOptions options;
    options.byteLimit = 3 * kMiB + 8;
    EXPECT_TRUE(macos::unzipInto(archive, work.file("out"), options).succeeded());
    EXPECT_EQ(fs::file_size(work.file("out/App.app/zeros.bin")), 3 * kMiB);
    // The process's own bound, unless a caller names another.
    EXPECT_EQ(macos::UnzipOptions().byteLimit, macos::kDefaultUnzipByteLimit);
    EXPECT_EQ(macos::UnzipOptions().timeLimit, macos::kUnzipTimeLimit);
}

TEST(UnzipBounds, ALinkLeadingOutIsGoneAlsoWhenUnzipFails) {
    testsupport::TempDir work;
    fs::create_directories(work.file("tree/App.app"));
    ZipExtras extras;
    extras.links = {{"App.app/escape", "../../.."}};
    // After the link: an entry whose data does not match its CRC, so that
    // unzip ends with an error.
    extras.files = {{"App.app/spoilt.txt", "some text"}};
    extras.badCrcs = {"App.app/spoilt.txt"};
    const std::string archive = work.file("links.zip");
    testsupport::zipTree(archive, work.file("tree"), extras);

    const auto extraction = macos::unzipInto(archive, work.file("out"));
    EXPECT_NE(extraction.status, 0);
    EXPECT_EQ(extraction.refusal, "the link '" + work.file("out/App.app/escape") + "' leads outside the folder");
    EXPECT_FALSE(fs::exists(fs::symlink_status(work.file("out/App.app/escape"))));
    EXPECT_NE(macos::unzipTest(archive).status, 0);
}

TEST(UnzipBounds, TheTestAndTheExtractionSideBySideReportEach) {
    testsupport::TempDir work;
    work.write("tree/App.app/Contents/Info.plist", "<plist/>");
    testsupport::zipTree(work.file("good.zip"), work.file("tree"));
    const auto good = macos::unzipTestedInto(work.file("good.zip"), work.file("good"));
    EXPECT_EQ(good.test.status, 0);
    EXPECT_TRUE(good.extraction.succeeded());
    EXPECT_TRUE(fs::exists(work.file("good/App.app/Contents/Info.plist")));

    ZipExtras spoilt;
    spoilt.files = {{"App.app/spoilt.txt", "some text"}};
    spoilt.badCrcs = {"App.app/spoilt.txt"};
    testsupport::zipTree(work.file("spoilt.zip"), work.file("tree"), spoilt);
    const auto bad = macos::unzipTestedInto(work.file("spoilt.zip"), work.file("spoilt"));
    EXPECT_TRUE(bad.tested);
    EXPECT_NE(bad.test.status, 0);

    // Past the bound, not even the test inflates it.
    testsupport::zipTree(work.file("bomb.zip"), work.file("tree"), withZeros({{"bomb.bin", 20 * kMiB}}));
    macos::UnzipOptions options;
    options.byteLimit = kMiB;
    const auto bomb = macos::unzipTestedInto(work.file("bomb.zip"), work.file("bomb"), options);
    EXPECT_FALSE(bomb.tested);
    EXPECT_EQ(bomb.extraction.refusal, "it would unpack more than 1048576 bytes");
    EXPECT_FALSE(fs::exists(work.file("bomb")));
}

}  // namespace
