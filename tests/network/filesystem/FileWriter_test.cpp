/*
 * Runs a file writer against real files, /dev/full, a scripted channel and a FIFO, and checks what
 * each write reports and what reaches the file. A test opens a writer on a path, then issues
 * writes whose callbacks are turned into futures, so that it can wait for a status and see which
 * thread delivered it. The callback carries just a status, so error numbers are checked in the
 * captured log. The fixture owns the log capture, the folder and the async service; a second
 * fixture adds a FIFO that keeps a write pending.
 */
#include "network/async/EventLoopAsyncService.h"
#include "network/filesystem/FileWriterApple.h"

#include "macos/SystemVersion.h"
#include "support/ByteBufferText.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/FakeFileChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace filesystem {
namespace {

using Status = IFileWriter::StatusCode;

// What one callback delivered: the reported status and the thread it ran on.
struct Outcome {
    Status status = Status::Failure;
    std::thread::id thread;
};

class FileWriterTest : public testing::Test {
protected:
    std::shared_ptr<IFileWriter> makeWriter() { return IFileWriter::Create(_service); }

    // Starts a write; the future is ready once its callback has run.
    static std::future<Outcome> startWrite(IFileWriter& writer, const std::string& bytes) {
        // Shared because the callback can run after this function has returned, and because a
        // promise cannot be copied while the lambda that holds it may need to be.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        // A second call of the callback would make set_value throw, so each write has to report
        // once.
        writer.Write(testsupport::byteBufferOf(bytes),
                     [promise](Status status) { promise->set_value(Outcome{status, std::this_thread::get_id()}); });
        return future;
    }

    static Outcome write(IFileWriter& writer, const std::string& bytes) {
        auto future = startWrite(writer, bytes);
        // An ASSERT cannot be used in a function that returns a value. After a timeout the failure
        // is recorded and get() goes on waiting for the callback.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    std::size_t writeErrorsLogged() const {
        std::size_t count = 0;
        for (const std::string& message : _log.sink().messages()) {
            // rfind with position 0 can match only at the start, so this is a prefix test and not
            // a search through the message.
            count += message.rfind("Write error; code: ", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // Members are destroyed in reverse order: the fixture drops its service first, then the
    // folder, and the log capture last.
    testsupport::LogCapture _log;
    testsupport::TempDir _dir;
    std::shared_ptr<extension::EventLoopAsyncService> _service = std::make_shared<extension::EventLoopAsyncService>();
};

TEST_F(FileWriterTest, WritesLandInOrderAndEmptyALongerFileFirst) {
    // The old content has 32 characters and the new one 12. Without truncation 20 old characters
    // would remain behind "first,second" and the final comparison would fail.
    const std::string path = _dir.write("target.bin", "an older and much longer content");
    auto writer = makeWriter();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->Open(path));
    // Issued back to back: the second waits behind the first.
    auto first = startWrite(*writer, "first,");
    auto second = startWrite(*writer, "second");
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // get() may be called once per future, so the outcome is kept for the two checks that need it.
    const Outcome one = first.get();
    EXPECT_EQ(one.status, Status::Success);
    EXPECT_EQ(second.get().status, Status::Success);
    // On the channel's worker, not on the caller's thread.
    EXPECT_NE(one.thread, std::this_thread::get_id());
    EXPECT_EQ(testsupport::readFile(path), "first,second");
}

TEST_F(FileWriterTest, AWriteWithoutAnOpenChannelFailsAtOnceUnlogged) {
    auto record = std::make_shared<testsupport::FakeFileChannelRecord>();
    const std::string path = _dir.file("never.bin");
    // With true as the last argument the scripted channels refuse to open, so this writer never
    // gets a channel.
    auto refusing = std::make_shared<FileWriterApple>(_service, testsupport::fakeFileChannels(record, true));
    EXPECT_FALSE(refusing->Open(path));
    auto closed = makeWriter();
    ASSERT_TRUE(closed->Open(path));
    EXPECT_TRUE(closed->Close());
    // Closing a writer that is already closed succeeds too.
    EXPECT_TRUE(closed->Close());
    // The cast gives both list elements the same type, which the loop over a braced list needs.
    for (IFileWriter* writer : {static_cast<IFileWriter*>(refusing.get()), closed.get()}) {
        std::optional<Status> status;
        // The callback writes to a local and nothing waits for it. The check below therefore holds
        // only if the callback runs before Write returns.
        writer->Write(testsupport::byteBufferOf("bytes"), [&](Status reported) { status = reported; });
        EXPECT_EQ(status, Status::Failure);
    }
    _log.stop();
    EXPECT_EQ(writeErrorsLogged(), 0u);
    // One writer did open this path and still left no file: the file is made by the first write,
    // not by Open.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Open succeeds even though the folder does not exist; ENOENT comes up only once a write needs the
// file.
TEST_F(FileWriterTest, AMissingFolderFailsTheFirstWriteWithItsErrorNumber) {
    auto writer = makeWriter();
    EXPECT_TRUE(writer->Open(_dir.file("missing/target.bin")));
    EXPECT_EQ(write(*writer, "bytes").status, Status::Failure);
    EXPECT_TRUE(_log.sink().waitForMessage("Write error; code: " + std::to_string(ENOENT)));
}

TEST_F(FileWriterTest, MakesFilesWithMode0644) {
    const std::string path = _dir.file("made.bin");
    // The mask is cleared so that the requested mode shows unchanged. Under a mask of 022 a
    // request for 0666 would also end up as 0644 and pass unnoticed.
    const mode_t previous = ::umask(0);
    auto writer = makeWriter();
    ASSERT_TRUE(writer->Open(path));
    // This waits for the callback, because the file is made during the write: restoring the mask
    // earlier could change its mode.
    const Outcome outcome = write(*writer, "x");
    ::umask(previous);
    // The mask is restored before this check, since a failed ASSERT leaves the test at once.
    ASSERT_EQ(outcome.status, Status::Success);
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    // 07777 keeps the permission, set-id and sticky bits and drops the file type that st_mode also
    // holds.
    EXPECT_EQ(facts.st_mode & 07777, 0644u);
}

TEST_F(FileWriterTest, AFullDiskFailsExactlyTheWriteItHits) {
    // The double fails the second write; /dev/full fails every one.
    auto record = std::make_shared<testsupport::FakeFileChannelRecord>();
    // Counts from one: "one" passes, "two" fails and "three" passes again.
    record->failWrite = 2;
    auto scripted = std::make_shared<FileWriterApple>(_service, testsupport::fakeFileChannels(record));
    ASSERT_TRUE(scripted->Open(_dir.file("scripted.bin")));
    std::vector<Status> statuses;
    for (const char* part : {"one", "two", "three"}) {
        statuses.push_back(write(*scripted, part).status);
    }
    EXPECT_EQ(statuses, (std::vector<Status>{Status::Success, Status::Failure, Status::Success}));
    EXPECT_EQ(record->writes, (std::vector<std::string>{"one", "three"}));
    // One entry for three writes: O_TRUNC is applied once, so a later write does not empty the
    // file again.
    EXPECT_EQ(record->flags, (std::vector<int>{O_WRONLY | O_CREAT | O_TRUNC}));
    EXPECT_EQ(record->modes, (std::vector<unsigned>{0644}));

    auto full = makeWriter();
    ASSERT_TRUE(full->Open("/dev/full"));
    EXPECT_EQ(write(*full, "bytes").status, Status::Failure);
    _log.stop();
    // One message comes from the scripted second write and one from /dev/full.
    EXPECT_EQ(testsupport::countLogged(_log.sink(), common::ILogger::Level::Error,
                                       "Write error; code: " + std::to_string(ENOSPC)),
              2u);
}

// A pipe whose reader takes nothing keeps a large write waiting.
class PendingWriteTest : public FileWriterTest {
protected:
    PendingWriteTest() {
        ::mkfifo(_fifo.c_str(), 0600);
        // O_NONBLOCK lets the read end open at once; without it open would block until a writer
        // appears.
        _reader = ::open(_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~PendingWriteTest() override { ::close(_reader); }

    // Reads what the pipe holds until a write has reported.
    void drainUntil(std::future<Outcome>& future) {
        char sink[65536];
        // Reading makes room so that the write can go on. When the pipe is empty the read fails at
        // once, which is why its result is ignored.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            [[maybe_unused]] const ssize_t got = ::read(_reader, sink, sizeof(sink));
        }
    }

    // Still without a report after 100 ms counts as pending.
    static bool pending(std::future<Outcome>& future) {
        return future.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    }

    // 4 << 20 is 4194304 bytes, far more than a pipe buffers by default, so the write cannot
    // finish unread.
    const std::string _large = std::string(4 << 20, 'x');
    // Uses the folder of the base class, which is built first; the constructor body then makes the
    // FIFO at this path.
    std::string _fifo = _dir.file("fifo");
    int _reader = -1;
};

TEST_F(PendingWriteTest, CloseStopsAPendingWrite) {
    auto writer = makeWriter();
    ASSERT_TRUE(writer->Open(_fifo));
    auto future = startWrite(*writer, _large);
    ASSERT_TRUE(pending(future));
    // Nothing is ever read from the FIFO here, so only Close can end the write, which then reports
    // a failure and logs ECANCELED.
    EXPECT_TRUE(writer->Close());
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get().status, Status::Failure);
    EXPECT_TRUE(_log.sink().waitForMessage("Write error; code: " + std::to_string(ECANCELED)));
}

TEST_F(PendingWriteTest, APendingWriteHoldsTheEventLoopUntilItReports) {
    // Declared before the service because the service's callback refers to it and must not outlive
    // it.
    std::atomic<bool> loopGone{false};
    auto service = std::make_shared<network::AsyncService>(network::AsyncService::StartManually, "WriterTest",
                                                           [&] { loopGone = true; });
    auto writer = IFileWriter::Create(service);
    ASSERT_TRUE(writer->Open(_fifo));
    auto future = startWrite(*writer, _large);
    ASSERT_TRUE(pending(future));
    // The service lets go of its loop; the pending write still holds it.
    service->Terminate();
    EXPECT_FALSE(loopGone);
    drainUntil(future);
    EXPECT_EQ(future.get().status, Status::Success);
    // The flag may be set a little after the write has reported, so it is polled for up to five
    // seconds.
    EXPECT_TRUE(testsupport::waitFor([&] { return loopGone.load(); }, std::chrono::seconds(5)));
}

TEST(FileWriterCreate, NeedsACoreFoundationVersionOfAtLeast1152) {
    auto service = std::make_shared<extension::EventLoopAsyncService>();
    const double previous = macos::coreFoundationVersionNumber();
    // One value just under the limit and the limit itself, which is already accepted.
    for (const auto& [version, made] : std::vector<std::pair<double, bool>>{{1151.5, false}, {1152.0, true}}) {
        macos::setCoreFoundationVersionNumber(version);
        EXPECT_EQ(IFileWriter::Create(service) != nullptr, made) << version;
    }
    // The number outlives this test, so it is put back for the writers that other tests create.
    macos::setCoreFoundationVersionNumber(previous);
}

}  // namespace
}  // namespace filesystem
