// The file manager on its own: folder listings of a fixture folder (hidden
// files, links, a fifo, local times across a summer-time change, a refusal
// to an unprivileged user), two listings at once, the records of prepared
// files, and the addresses and callbacks of transfers over a recording
// double of the HTTP side.
#include "service/filemanager/FileManager.h"

#include "common/logging/ILogger.h"
#include "support/OtherUser.h"
#include "support/RecordingSink.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace quillon::service {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// The HTTP side as a test drives it: every transfer is recorded, and the
// test finishes or fails it.
class RecordingTransfers final : public IFileTransfers {
public:
    // What one call to upload or download left behind. The test plays the HTTP side by calling the
    // stored handlers itself, and reads from the flag whether the manager still holds the
    // transfer.
    struct Started {
        bool upload = false;
        std::string url;
        std::string path;
        Handlers handlers;
        // Shared with the Handle given to the manager, so it can still be read after that Handle
        // is gone.
        std::shared_ptr<bool> alive;
    };

    std::unique_ptr<Transfer> upload(const std::string& url, const std::string& path, Handlers handlers) override {
        return record(true, url, path, std::move(handlers));
    }
    std::unique_ptr<Transfer> download(const std::string& url, const std::string& path, Handlers handlers) override {
        return record(false, url, path, std::move(handlers));
    }

    // In the order of the calls. A reference to an element holds only until the next transfer
    // starts, since push_back may move the elements.
    std::vector<Started> started;

private:
    class Handle final : public Transfer {
    public:
        explicit Handle(std::shared_ptr<bool> alive) : _alive(std::move(alive)) {}
        // Destroying the transfer is how the manager ends it, so the flag turns false at exactly
        // that moment.
        ~Handle() override { *_alive = false; }

    private:
        std::shared_ptr<bool> _alive;
    };

    std::unique_ptr<Transfer> record(bool upload, const std::string& url, const std::string& path,
                                     Handlers handlers) {
        // One flag with two owners: the record keeps it for the test, the Handle clears it.
        auto alive = std::make_shared<bool>(true);
        started.push_back({upload, url, path, std::move(handlers), alive});
        return std::make_unique<Handle>(alive);
    }
};

class FileManagerTest : public ::testing::Test {
protected:
    // The manager owns the double, and `recorded` is a plain pointer into it: it dangles once that
    // manager is destroyed, and a second call points it at the newer manager's double.
    std::unique_ptr<FileManager> make(const std::string& url = "https://files.example/ft") {
        auto transfers = std::make_unique<RecordingTransfers>();
        recorded = transfers.get();
        return std::make_unique<FileManager>(std::move(transfers), url, common::ILogger::create("FileManager"));
    }

    // Lists and waits for the one callback.
    common::FMFolderContent list(FileManager& manager, const std::string& path) {
        std::promise<common::FMFolderContent> result;
        // The callback gets a reference, so the content is copied into the promise, which carries
        // it from the callback to the waiting test.
        manager.getFolderContentAsync(path, [&result](common::FMFolderContent& content) { result.set_value(content); });
        auto future = result.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    // Ends the capture before reading it, so a test calls this once, after the last action whose
    // messages it wants.
    std::vector<std::string> logged() {
        capture.stop();
        return capture.sink().messages();
    }

    // Sets access and modification time to the same whole second. lutimes changes a link itself
    // instead of its target. The assertion returns from this helper alone; the test then goes on,
    // marked as failed.
    static void setModified(const std::string& path, std::int64_t seconds) {
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::lutimes(path.c_str(), times), 0);
    }

    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    testsupport::TempDir folder;
    RecordingTransfers* recorded = nullptr;
};

// The result points into `content`, which must outlive it. The first entry of that name wins, and
// nullptr means there is none.
const common::EntryInfo* entryNamed(const common::FMFolderContent& content, const std::string& name) {
    const auto found = std::find_if(content.entries.begin(), content.entries.end(),
                                    [&name](const common::EntryInfo& entry) { return entry.name == name; });
    return found == content.entries.end() ? nullptr : &*found;
}

// 2024-01-15 and 2024-07-15, 12:00 UTC: winter and summer in Central Europe.
constexpr std::int64_t kWinter = 1705320000;
constexpr std::int64_t kSummer = 1721044800;

TEST_F(FileManagerTest, AFolderListsEveryEntryInEnumerationOrderWithItsKindSizeAndLocalDate) {
    // A POSIX zone rule, so the test needs no zone database: one hour east of UTC in winter, two
    // from the last Sunday of March to the last Sunday of October. It is set before the listing,
    // which works out local dates.
    const testsupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::string listed = folder.file("listed");
    setModified(folder.write("listed/.hidden", "12345"), kWinter);
    setModified(folder.write("listed/summer.txt", std::string(1000, 'x')), kSummer);
    fs::create_directory(listed + "/sub");
    fs::create_directory_symlink(listed + "/sub", listed + "/link-to-folder");
    // The target was never created, so the link has a place in the folder but leads to nothing.
    fs::create_symlink(listed + "/gone", listed + "/dangling");
    ASSERT_EQ(::mkfifo((listed + "/pipe").c_str(), 0600), 0);
    // The file system decides the order of enumeration, so the expected order is read from the
    // folder itself. Nothing may be added or removed between this loop and the listing.
    std::vector<std::string> enumeration;
    for (const auto& entry : fs::directory_iterator(listed)) {
        enumeration.push_back(entry.path().filename().string());
    }

    auto manager = make();
    const common::FMFolderContent content = list(*manager, listed);
    EXPECT_EQ(content.status, 0);
    EXPECT_EQ(content.path, listed);
    EXPECT_EQ(content.reservedA, 0);
    EXPECT_EQ(content.reservedB, 0);
    // An assertion, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(content.entries.size(), enumeration.size());
    for (std::size_t index = 0; index < enumeration.size(); ++index) {
        // The dangling link keeps its place, without a name.
        const std::string expected = enumeration[index] == "dangling" ? "" : enumeration[index];
        EXPECT_EQ(content.entries[index].name, expected) << "not sorted, nothing left out";
    }
    // Dates are UTC seconds plus the offset in force on the file's own date: 1705320000 + 3600 =
    // 1705323600 in winter, 1721044800 + 7200 = 1721052000 in summer. Folders, a link to a folder
    // and the fifo carry -1 for size and date, while the dangling link is all zeros.
    const struct {
        const char* name;
        std::int64_t size;
        std::int64_t date;
        bool isFolder;
    } expected[] = {
        {".hidden", 5, kWinter + 3600, false},
        {"summer.txt", 1000, kSummer + 7200, false},  // summer time on its own date
        {"sub", -1, -1, true},
        {"link-to-folder", -1, -1, true},
        {"pipe", -1, -1, false},
        {"", 0, 0, false},
    };
    // Looked up by name, as the place was checked above. The empty name finds the dangling link,
    // the one entry without a name.
    for (const auto& e : expected) {
        const common::EntryInfo* entry = entryNamed(content, e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->size, e.size) << e.name;
        EXPECT_EQ(entry->lastModifyDate, e.date) << e.name;
        EXPECT_EQ(entry->isFolder, e.isFolder) << e.name;
    }
}

// A link that leads to itself has no status to read: it is left out with two
// warnings, and the listing goes on.
TEST_F(FileManagerTest, AnEntryThatCannotBeReadIsLeftOutWithTwoWarnings) {
    const std::string listed = folder.file("looping");
    folder.write("looping/kept.txt", "abc");
    // Following this link ends in an error (too many levels of links) and not in "no such file".
    // That is the difference from the dangling link of the test above, which keeps its place in
    // the listing.
    fs::create_symlink(listed + "/loop", listed + "/loop");
    auto manager = make();
    const common::FMFolderContent content = list(*manager, listed);
    EXPECT_EQ(content.status, 0);
    ASSERT_EQ(content.entries.size(), 1u);
    EXPECT_EQ(content.entries[0].name, "kept.txt");
    EXPECT_EQ(content.entries[0].size, 3);
    // The two warnings are separate messages, the fixed text and then the path. Other messages may
    // stand among them, so a superset is enough.
    EXPECT_THAT(logged(), testing::IsSupersetOf({std::string("Cannot get information of entry:"), listed + "/loop"}));
}

TEST_F(FileManagerTest, WhatIsNoFolderFailsWithStatusOne) {
    auto manager = make();
    // An empty path is refused like any other that is no folder, and comes back unchanged in the
    // result.
    const common::FMFolderContent empty = list(*manager, "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.path, "");
    const std::string file = folder.write("plain.txt", "x");
    // One path exists but is a file, the other does not exist: both give status 1, the path as it
    // was asked for, and no entries.
    for (const std::string& path : {file, folder.file("missing")}) {
        const common::FMFolderContent content = list(*manager, path);
        EXPECT_EQ(content.status, 1) << path;
        EXPECT_EQ(content.path, path);
        EXPECT_TRUE(content.entries.empty());
    }
    EXPECT_THAT(logged(), Contains("Given path is not a valid folder!"));
}

// Tests run as root, who may read anything: the listing runs as another
// user, in a child.
TEST_F(FileManagerTest, AFolderThatMayNotBeReadGivesStatusTwo) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root";
    }
    const std::string closed = folder.file("closed");
    folder.write("closed/secret.txt", "x");
    ::chmod(closed.c_str(), 0700);
    // The way down to the folder has to be open to the other user. Otherwise the refusal could
    // come from a level above, and not from `closed` and its mode 0700.
    testsupport::openPathForOtherUsers(folder.path());
    // In this style the child starts the test program afresh and runs this test again up to the
    // statement below, so it does not inherit a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The group is changed before the user, because after setuid the process may no longer change
    // its group. The exit code carries the verdict: 100 when the change of user failed, 101 when
    // entries came back or the warning is missing, otherwise the listing's status, which must be
    // 2. _Exit leaves without running destructors.
    EXPECT_EXIT(
        {
            if (::setgid(testsupport::kOtherUserId) != 0 || ::setuid(testsupport::kOtherUserId) != 0) {
                std::_Exit(100);
            }
            auto manager = make();
            const common::FMFolderContent content = list(*manager, closed);
            const std::vector<std::string> messages = logged();
            const bool warned = std::find(messages.begin(), messages.end(), "Permission denied!") != messages.end();
            std::_Exit(content.entries.empty() && warned ? content.status : 101);
        },
        testing::ExitedWithCode(2), "");
}

TEST_F(FileManagerTest, ASecondListingStartsAtOnceAndReturnsOnlyAfterTheFirstHasEnded) {
    auto manager = make();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> firstCalls{0};
    std::atomic<int> secondCalls{0};
    // This callback blocks until `release` is set, which keeps the first listing unfinished. The
    // call itself has to return meanwhile, or the test would not get past this line.
    manager->getFolderContentAsync(folder.path(), [&](common::FMFolderContent&) {
        released.wait();
        ++firstCalls;
    });
    std::atomic<bool> secondReturned{false};
    // The second request blocks its caller until the first listing has ended, so it is made on a
    // thread of its own.
    std::thread caller([&] {
        manager->getFolderContentAsync(folder.path(), [&](common::FMFolderContent&) { ++secondCalls; });
        secondReturned = true;
    });
    // The wait is bounded, so a second listing that does not start shows as a failed expectation
    // and not as an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (secondCalls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(secondCalls, 1) << "the second listing runs beside the first";
    // Time for the second request to return too early; without the pause the next check could pass
    // by luck.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(secondReturned) << "the request waits for the first listing";
    // The order matters: the first listing ends only after this, and the second request returns
    // only after that, so joining first would block for good.
    release.set_value();
    caller.join();
    EXPECT_EQ(firstCalls, 1);
    // The callbacks write to local counters, so the listings must be over before the test ends.
    // The count is then read again to show that no second call came late.
    manager->waitForListings();
    EXPECT_EQ(secondCalls, 1);
}

// A folder or a pipe has no bytes to send: offered, it would never end.
TEST_F(FileManagerTest, PreparingRecordsEachRegularFileUnderANewGuidAndNothingElse) {
    auto manager = make();
    const std::string file = folder.write("report.pdf", std::string(2048, 'r'));
    std::vector<common::FileTransferInfo> prepared;
    const auto keep = [&prepared](common::FileTransferInfo info) { prepared.push_back(info); };
    // The same file is prepared twice on purpose: each request gets its own guid and its own
    // record.
    manager->prepareFileSending(file, common::TransferType::FileBrowser, keep);
    manager->prepareFileSending(file, common::TransferType::Chat, keep);
    manager->prepareFileSending(folder.path(), common::TransferType::Logs, keep);
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    manager->prepareFileSending(pipe, common::TransferType::Chat, keep);
    fs::create_symlink(file, folder.file("link.pdf"));
    manager->prepareFileSending(folder.file("link.pdf"), common::TransferType::Chat, keep);
    manager->prepareFileSending("", common::TransferType::Chat, keep);
    manager->prepareFileSending(folder.file("missing.txt"), common::TransferType::Chat, keep);

    // Seven requests, three records: the file twice and the link to it. The folder, the fifo, the
    // empty path and the missing file do not reach the callback.
    ASSERT_EQ(prepared.size(), 3u);
    EXPECT_NE(prepared[0].guid, prepared[1].guid);
    // The usual text form: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(prepared[0].guid.size(), 36u);
    EXPECT_EQ(prepared[0].name, "report.pdf");
    EXPECT_EQ(prepared[0].path, file);
    EXPECT_EQ(prepared[0].size, 2048);
    EXPECT_EQ(prepared[0].transferType, common::TransferType::FileBrowser);
    EXPECT_EQ(prepared[0].status, common::FileTransferStatus::None);
    EXPECT_TRUE(prepared[0].isAutoDownload);
    EXPECT_EQ(prepared[2].name, "link.pdf") << "a link to a file is that file";
    EXPECT_EQ(prepared[2].size, 2048);
    // The record is also kept in the manager, where a later send finds it by guid.
    EXPECT_EQ(manager->getFileInfo(prepared[1].guid).transferType, common::TransferType::Chat);
    const auto messages = logged();
    EXPECT_THAT(messages, Contains("Requested path is no regular file, it is not sent: " + folder.path()));
    EXPECT_THAT(messages, Contains("Requested path is no regular file, it is not sent: " + pipe));
    EXPECT_THAT(messages, Contains("Path is empty!"));
    EXPECT_THAT(messages, Contains("Requested file does not exist!"));
}

TEST_F(FileManagerTest, TransfersGoToTheGuidsAddressWithTheGuidEncoded) {
    // The base address is joined as it stands, so its trailing slash gives the double slash
    // expected below.
    auto manager = make("https://files.example/ft/");
    const std::string file = folder.write("a.txt", "abc");
    common::FileTransferInfo record;
    record.path = file;
    record.name = "a.txt";
    // A guid with characters that mean something in a query: the blank becomes %20, & becomes %26
    // and = becomes %3D, so it stays one value.
    manager->addFileInfo("g 1&x=2", record);
    manager->sendFile("g 1&x=2", [](common::FileTransferInfo) {}, [](common::FileTransferInfo) {}, {});
    // A download needs no record: the guid goes into the address and the target path is given by
    // the caller. Slashes become %2F, while dots need no encoding.
    manager->downloadFile("g/../2", folder.file("down.txt"), {});

    ASSERT_EQ(recorded->started.size(), 2u);
    EXPECT_TRUE(recorded->started[0].upload);
    EXPECT_EQ(recorded->started[0].url, "https://files.example/ft//Transfer/Upload?guid=g%201%26x%3D2");
    EXPECT_EQ(recorded->started[0].path, file);
    EXPECT_FALSE(recorded->started[1].upload);
    EXPECT_EQ(recorded->started[1].url, "https://files.example/ft//Transfer/Download?guid=g%2F..%2F2");
    EXPECT_EQ(recorded->started[1].path, folder.file("down.txt"));
}

TEST_F(FileManagerTest, AnUploadEndsOnceWithItsResultAndTheRecordAsItStarted) {
    auto manager = make();
    common::FileTransferInfo record;
    record.path = folder.write("a.txt", "abc");
    record.name = "a.txt";
    // A value to recognise the record by: it is 1 when the upload starts and is changed to 3 while
    // it runs.
    record.progress = 1;
    for (const char* guid : {"ok", "broken"}) {
        manager->addFileInfo(guid, record);
    }
    std::vector<common::FileTransferInfo> done;
    std::vector<common::FileTransferInfo> failed;
    for (const char* guid : {"ok", "broken"}) {
        manager->sendFile(
            guid, [&done](common::FileTransferInfo info) { done.push_back(info); },
            [&failed](common::FileTransferInfo info) { failed.push_back(info); }, {});
    }
    ASSERT_EQ(recorded->started.size(), 2u);
    manager->updateFileProgress("ok", 3);

    // Both references stay valid because no further transfer starts in this test.
    auto& ok = recorded->started[0];
    ok.handlers.onFinished(true);
    EXPECT_FALSE(*ok.alive) << "a finished transfer goes";
    auto& broken = recorded->started[1];
    // A failing transfer reports twice, first the error and then the end. The failure callback
    // must still run once, which the size of `failed` checks.
    broken.handlers.onError("InternalServerError");
    broken.handlers.onFinished(false);
    EXPECT_FALSE(*broken.alive);

    ASSERT_EQ(done.size(), 1u);
    // The callback gets the copy taken at the start, so it shows 1 although the manager's own
    // record says 3 by now.
    EXPECT_EQ(done[0].progress, 1) << "the record of the moment the upload started";
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, record.path);
    EXPECT_THAT(logged(), Contains("Error occurred during file transfer PUT request with error: InternalServerError"));
}

TEST_F(FileManagerTest, NoTransferStartsWithoutAnAddressOrAFileAndAnUnknownGuidGetsADefaultRecord) {
    auto unaddressed = make("");
    const std::string file = folder.write("a.txt", "abc");
    common::FileTransferInfo record;
    record.path = file;
    unaddressed->addFileInfo("g", record);
    int failures = 0;
    const auto failure = [&failures](common::FileTransferInfo) { ++failures; };
    unaddressed->sendFile("g", [](common::FileTransferInfo) { ADD_FAILURE(); }, failure, {});
    unaddressed->downloadFile("g", folder.file("b"), {});
    // Has to be checked here, as the next make() points `recorded` at another double.
    EXPECT_TRUE(recorded->started.empty());

    auto manager = make();
    manager->sendFile("unknown", [](common::FileTransferInfo) { ADD_FAILURE(); }, failure, {});
    EXPECT_TRUE(recorded->started.empty());
    // One failure from the manager without an address and one for the unknown guid. The download
    // in between has no failure callback and adds nothing.
    EXPECT_EQ(failures, 2) << "an upload that cannot start fails at once";
    // Adding does not replace: sending under an unknown guid has already stored a default record,
    // so the path given here is dropped and a message is logged.
    manager->addFileInfo("unknown", record);
    EXPECT_EQ(manager->getFileInfo("unknown").path, "") << "the default record inserted by the send stays";

    // In milliseconds, the unit of the record's time. A default record made after this point
    // cannot carry an earlier one.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const common::FileTransferInfo missing = manager->getFileInfo("never");
    EXPECT_EQ(missing.status, common::FileTransferStatus::None);
    EXPECT_EQ(missing.transferType, common::TransferType::None);
    EXPECT_TRUE(missing.isAutoDownload);
    EXPECT_GE(missing.time, before);

    const auto messages = logged();
    EXPECT_THAT(messages, Contains("File transfer url is empty"));
    EXPECT_THAT(messages, Contains("The specified file does not exist! "));
    EXPECT_THAT(messages, Contains("A file info with the following guid already exists: unknown"));
    EXPECT_THAT(messages, Contains("There is no file info with the following guid in the list: never"));
}

TEST_F(FileManagerTest, ACancelledOrDestroyedUploadCallsNothingMore) {
    auto manager = make();
    common::FileTransferInfo record;
    record.path = folder.write("a.txt", "abc");
    manager->addFileInfo("g", record);
    const auto none = [](common::FileTransferInfo) { ADD_FAILURE(); };
    manager->sendFile("g", none, none, {});
    // A second upload under the same guid, to show that cancelling ends both of them.
    manager->sendFile("g", none, none, {});
    manager->downloadFile("g", folder.file("b"), {});
    manager->cancelFileSending("g");
    EXPECT_FALSE(*recorded->started[0].alive);
    EXPECT_FALSE(*recorded->started[1].alive);
    EXPECT_TRUE(*recorded->started[2].alive) << "a download of the same guid goes on";
    // The flag is copied out first, because destroying the manager also destroys the double that
    // `recorded` points to.
    const auto download = recorded->started[2].alive;
    manager.reset();
    EXPECT_FALSE(*download);
}

}  // namespace
}  // namespace quillon::service
