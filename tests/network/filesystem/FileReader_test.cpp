#include "network/async/EventLoopAsyncService.h"
#include "network/filesystem/IFileReader.h"

#include "macos/SystemVersion.h"
#include "support/ByteBufferText.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesystem {
namespace {

using Status = IFileReader::StatusCode;

struct Outcome {
    Status status = Status::Error;
    std::string bytes;
    std::thread::id thread;
};

class FileReaderTest : public testing::Test {
protected:
    void SetUp() override { _openAtStart = openDescriptors(); }
    // A reader whose last reference went with a callback on its worker goes
    // there, and its worker closes the file right after.
    void TearDown() override {
        EXPECT_TRUE(testsupport::waitFor([&] { return openDescriptors() <= _openAtStart; }, std::chrono::seconds(5)));
    }

    static std::size_t openDescriptors() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            ++count;
        }
        return count;
    }

    std::shared_ptr<IFileReader> makeReader() { return IFileReader::Create(_service); }

    // Starts a read; the future is ready once its callback has run.
    static std::future<Outcome> startRead(IFileReader& reader, unsigned long size) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        reader.Read(size, [promise](Status status, IFileReader::Buffer&& buffer) {
            promise->set_value(Outcome{status, testsupport::textOf(buffer), std::this_thread::get_id()});
        });
        return future;
    }

    static Outcome read(IFileReader& reader, unsigned long size) {
        auto future = startRead(reader, size);
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    static bool pending(std::future<Outcome>& future) {
        return future.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    }

    testsupport::LogCapture _log;
    testsupport::TempDir _dir;
    std::shared_ptr<extension::EventLoopAsyncService> _service = std::make_shared<extension::EventLoopAsyncService>();
    std::size_t _openAtStart = 0;
};

TEST_F(FileReaderTest, ReturnsSuccessivePartsThenTheEndOfTheFile) {
    const std::string path = _dir.write("ten.txt", "0123456789");
    struct Step {
        unsigned long size;
        Status status;
        std::string bytes;
    };
    // Exactly the rest is still Ok; more than the rest ends with the end of
    // the file; after it every read is empty.
    const std::vector<std::vector<Step>> sequences = {
        {{4, Status::Ok, "0123"}, {6, Status::Ok, "456789"}, {4, Status::EndOfFile, ""}},
        {{4, Status::Ok, "0123"}, {100, Status::EndOfFile, "456789"}, {1, Status::EndOfFile, ""}},
        {{0, Status::EndOfFile, ""}, {10, Status::Ok, "0123456789"}},
    };
    for (const auto& sequence : sequences) {
        auto reader = makeReader();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->Open(path));
        for (const Step& step : sequence) {
            const Outcome outcome = read(*reader, step.size);
            EXPECT_EQ(outcome.status, step.status) << step.size;
            EXPECT_EQ(outcome.bytes, step.bytes) << step.size;
            // On the channel's worker, not on the caller's thread.
            EXPECT_NE(outcome.thread, std::this_thread::get_id());
        }
    }
}

TEST_F(FileReaderTest, GathersALargeReadIntoOneBuffer) {
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    const std::string path = _dir.write("large.bin", content);
    auto reader = makeReader();
    ASSERT_TRUE(reader->Open(path));
    const Outcome outcome = read(*reader, 8 * 1024 * 1024);
    EXPECT_EQ(outcome.status, Status::EndOfFile);
    EXPECT_TRUE(outcome.bytes == content);
}

// Read ahead, each Read brings the part read while the one before it was
// used, in the file's order; one that finds its part read calls back inside
// Read. An end met ahead is read again: a file that grew since is read on.
TEST_F(FileReaderTest, ReadAheadBringsTheFileInOrderAndReadsAnEndAgain) {
    std::string content(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 13 + i / 997);
    }
    const std::string path = _dir.write("ahead.bin", content);
    auto reader = makeReader();
    ASSERT_TRUE(reader->Open(path));
    reader->SetReadAhead(true);
    std::string gathered;
    bool calledInside = false;
    while (gathered.size() < content.size()) {
        const Outcome outcome = read(*reader, 64 * 1024);
        ASSERT_NE(outcome.status, Status::Error);
        ASSERT_FALSE(outcome.bytes.empty());
        gathered += outcome.bytes;
        calledInside = calledInside || outcome.thread == std::this_thread::get_id();
        if (!calledInside) {
            // Time for the part ahead to be read.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_TRUE(calledInside);
    EXPECT_TRUE(gathered == content) << gathered.size() << " of " << content.size();
    EXPECT_EQ(read(*reader, 4096).status, Status::EndOfFile);
    {
        std::ofstream grown(path, std::ios::binary | std::ios::app);
        grown << "more";
    }
    const Outcome grown = read(*reader, 4096);
    EXPECT_NE(grown.status, Status::Error);
    EXPECT_EQ(grown.bytes, "more");
}

TEST_F(FileReaderTest, ReadWhileNotOpenFailsAtOnce) {
    const std::string path = _dir.write("file.txt", "content");
    auto reader = makeReader();
    for (int round = 0; round < 2; ++round) {
        bool called = false;
        reader->Read(10, [&](Status status, IFileReader::Buffer&& buffer) {
            called = true;
            EXPECT_EQ(status, Status::Error);
            EXPECT_TRUE(buffer.empty());
        });
        EXPECT_TRUE(called);
        // The second round: after a Close.
        ASSERT_TRUE(reader->Open(path));
        EXPECT_EQ(read(*reader, 3).bytes, "con");
        EXPECT_TRUE(reader->Close());
    }
}

TEST_F(FileReaderTest, OpenErrorsReportOnTheFirstReadWithTheErrorNumber) {
    _dir.write("folder/inside.txt", "x");
    const std::vector<std::pair<std::string, int>> cases = {{_dir.file("missing.txt"), ENOENT},
                                                            {_dir.file("folder"), EISDIR}};
    for (const auto& [path, error] : cases) {
        auto reader = makeReader();
        EXPECT_TRUE(reader->Open(path)) << path;
        const Outcome outcome = read(*reader, 10);
        EXPECT_EQ(outcome.status, Status::Error) << path;
        EXPECT_EQ(outcome.bytes, "");
        // A later read fails the same way.
        EXPECT_EQ(read(*reader, 10).status, Status::Error);
        const std::string line = "Read error; code: " + std::to_string(error);
        EXPECT_TRUE(_log.sink().waitForMessage(line)) << line;
    }
}

TEST_F(FileReaderTest, ReadsAPathRelativeToTheWorkingFolder) {
    _dir.write("relative.txt", "here");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(::chdir(_dir.path().c_str()), 0);
    auto reader = makeReader();
    reader->Open("relative.txt");
    ASSERT_EQ(::chdir(previous), 0);
    // Made absolute at Open: a later change of folder does not matter.
    EXPECT_EQ(read(*reader, 10).bytes, "here");
}

// A pipe with a writer that sends nothing keeps a read waiting.
class PendingReadTest : public FileReaderTest {
protected:
    PendingReadTest() {
        ::mkfifo(_fifo.c_str(), 0600);
        _writer = ::open(_fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~PendingReadTest() override { ::close(_writer); }

    void write(const std::string& bytes) { ASSERT_EQ(::write(_writer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    std::string _fifo = _dir.file("fifo");
    int _writer = -1;
};

TEST_F(PendingReadTest, CloseEndsAPendingReadWithWhatCameBefore) {
    auto reader = makeReader();
    ASSERT_TRUE(reader->Open(_fifo));
    write("abc");
    auto future = startRead(*reader, 10);
    ASSERT_TRUE(pending(future));
    EXPECT_TRUE(reader->Close());
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const Outcome outcome = future.get();
    EXPECT_EQ(outcome.status, Status::Error);
    EXPECT_EQ(outcome.bytes, "abc");
    EXPECT_TRUE(_log.sink().waitForMessage("Read error; code: " + std::to_string(ECANCELED)));
}

// A part read ahead that nobody took ends with the reader's close, and
// without an error line: no Read asked for it.
TEST_F(PendingReadTest, APartReadAheadEndsWithTheCloseWithoutAWord) {
    auto reader = makeReader();
    ASSERT_TRUE(reader->Open(_fifo));
    reader->SetReadAhead(true);
    write("abcd");
    EXPECT_EQ(read(*reader, 4).bytes, "abcd");
    // The part ahead waits for bytes that never come.
    EXPECT_TRUE(reader->Close());
    reader.reset();
    EXPECT_FALSE(_log.sink().waitForMessage("Read error", std::chrono::milliseconds(300)));
}

TEST_F(PendingReadTest, APendingReadKeepsTheReaderUntilItsCallbackHasRun) {
    auto reader = makeReader();
    ASSERT_TRUE(reader->Open(_fifo));
    auto future = startRead(*reader, 4);
    std::weak_ptr<IFileReader> watch = reader;
    reader.reset();
    ASSERT_TRUE(pending(future));
    EXPECT_FALSE(watch.expired());
    write("data");
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get().bytes, "data");
    // The worker lets go of the reader right after the callback (and of
    // the file, as TearDown sees).
    EXPECT_TRUE(testsupport::waitFor([&] { return watch.expired(); }, std::chrono::seconds(5)));
}

TEST(FileReaderCreate, NeedsACoreFoundationVersionOfAtLeast1152) {
    auto service = std::make_shared<extension::EventLoopAsyncService>();
    const double previous = macos::coreFoundationVersionNumber();
    for (const auto& [version, made] : std::vector<std::pair<double, bool>>{{1151.5, false}, {1152.0, true}}) {
        macos::setCoreFoundationVersionNumber(version);
        EXPECT_EQ(IFileReader::Create(service) != nullptr, made) << version;
    }
    macos::setCoreFoundationVersionNumber(previous);
}

}  // namespace
}  // namespace filesystem
