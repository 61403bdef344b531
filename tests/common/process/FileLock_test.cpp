/*
 * Tests the run-once guard and the FileLock class across real processes. A lock_holder helper
 * tries to take the guard, prints "true" or "false", and a successful one holds it until its input
 * is closed or it is killed. The tests read that answer before they go on, so the lock is known to
 * be held when a rival tries. Other cases cover a symbolic link at the path, a lock taken by
 * Python, the keep flag and a folder that does not exist.
 */
#include "common/helper/HelperClient.h"
#include "common/process/FileLock.h"

#include "support/Subprocess.h"
#include "support/RecordingSink.h"
#include "support/FileFacts.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

// The limit for each wait on a helper, for its answer as well as for its exit.
constexpr std::chrono::seconds kWait{10};



// The guard lasts until its process exits, so only helper processes take it;
// this process only ever sees it refused.
TEST(RunOnceGuard, SecondProcessIsRefusedUntilTheFirstExitsAndRemovesTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("AttendedUi.lck");
    testsupport::Subprocess first({std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path}, {}, true);
    ASSERT_EQ(first.readLine(kWait), "true");
    EXPECT_TRUE(testsupport::fileExists(path));
    EXPECT_EQ(testsupport::fileMode(path), 0666u);

    {
        testsupport::LogCapture capture;
        EXPECT_FALSE(helper::HelperClient::createRunOnceGuard(path));
        capture.stop();
        EXPECT_TRUE(capture.sink().waitForMessage("Cannot lock file. Path: " + path));
    }
    // The refused attempt must leave the file alone, since it belongs to the process that still
    // holds the lock.
    EXPECT_TRUE(testsupport::fileExists(path));

    first.closeInput();
    EXPECT_EQ(first.wait(kWait), 0);
    EXPECT_FALSE(testsupport::fileExists(path));
    // A new process must get the guard again after the file was removed, so the path is not used
    // up by its first holder.
    testsupport::Subprocess next({std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path}, {}, true);
    EXPECT_EQ(next.readLine(kWait), "true");
}

std::unique_ptr<testsupport::Subprocess> runOnceHolder(const std::string& path, bool asOtherUser) {
    const std::vector<std::string> command{std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path};
    return std::make_unique<testsupport::Subprocess>(asOtherUser ? testsupport::asOtherUser(command) : command,
                                                     std::vector<std::string>{}, true);
}

// The roles of different users share one lock file: whoever made it, every
// role can open it read-write, so a file left by root still guards.
TEST(RunOnceGuard, GuardsAcrossUsersWhoeverMadeTheFile) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    testsupport::TempDir dir;
    testsupport::openPathForOtherUsers(dir.path());
    // Anyone may create files here, but the sticky bit lets a file be removed only by its owner,
    // the folder's owner or root. The other user therefore has to work with root's file as it is
    // and cannot replace it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.file("AttendedUi.lck");
    // The helper inherits this mask, under which a file created with 0666 would end up as 0644 and
    // shut other users out of writing. The check for 0666 below shows that the mask does not
    // decide the mode.
    const mode_t previousMask = ::umask(022);

    // Held by root: another user's role is refused.
    auto root = runOnceHolder(path, false);
    ASSERT_EQ(root->readLine(kWait), "true");
    ::umask(previousMask);
    EXPECT_EQ(testsupport::fileMode(path), 0666u);
    auto refused = runOnceHolder(path, true);
    EXPECT_EQ(refused->readLine(kWait), "false");

    // Root's role dies and leaves its file: the other user's role takes it,
    // and it guards against root now.
    root->kill(SIGKILL);
    root->wait(kWait);
    ASSERT_TRUE(testsupport::fileExists(path));
    auto other = runOnceHolder(path, true);
    ASSERT_EQ(other->readLine(kWait), "true");
    EXPECT_FALSE(helper::HelperClient::createRunOnceGuard(path));
    other->closeInput();
    EXPECT_EQ(other->wait(kWait), 0);
    refused->closeInput();
    refused->wait(kWait);
}

TEST(RunOnceGuard, NeverOpensTheFileThroughALink) {
    testsupport::TempDir dir;
    const std::string target = dir.write("target", "precious");
    const std::string path = dir.file("Ui.lck");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    testsupport::LogCapture capture;
    // The temporary is destroyed at the end of this statement. As its keep flag is false, the
    // checks below also show that a failed lock does not remove what it found at the path.
    EXPECT_FALSE(FileLock(path, false).lock());
    capture.stop();
    EXPECT_TRUE(capture.sink().waitForMessage("Exception thrown in file lock. Path: " + path));
    EXPECT_EQ(testsupport::readFile(target), "precious");
    EXPECT_TRUE(testsupport::fileExists(path));
}

TEST(RunOnceGuard, ARivalRecordLockAlsoRefusesIt) {
    testsupport::TempDir dir;
    // The file has to exist beforehand, because Python's mode 'r+' opens a file but does not
    // create one.
    const std::string path = dir.write("Ui.lck", "");
    // Python's lockf takes the same kind of lock (fcntl, whole file).
    testsupport::Subprocess rival(
        {"/usr/bin/python3", "-c", "import fcntl, sys; f = open(sys.argv[1], 'r+'); fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB); "
               "print('locked', flush=True); sys.stdin.read()",
         path},
        {}, true);
    ASSERT_EQ(rival.readLine(kWait), "locked");
    // Record locks belong to a process and never conflict within it, so the rival has to run in a
    // process of its own.
    EXPECT_FALSE(helper::HelperClient::createRunOnceGuard(path));
    rival.closeInput();
    EXPECT_EQ(rival.wait(kWait), 0);
    testsupport::Subprocess next({std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path}, {}, true);
    EXPECT_EQ(next.readLine(kWait), "true");
}

TEST(FileLock, KeepFlagDecidesWhetherUnlockRemovesTheFile) {
    testsupport::TempDir dir;
    for (const bool keep : {true, false}) {
        const std::string path = dir.file(keep ? "kept.lck" : "removed.lck");
        FileLock lock(path, keep);
        ASSERT_TRUE(lock.lock());
        // Locking again while the lock is held succeeds and changes nothing. The second unlock
        // further down must be just as harmless, also when the file is already gone.
        EXPECT_TRUE(lock.lock());
        lock.unlock();
        EXPECT_EQ(testsupport::fileExists(path), keep) << path;
        lock.unlock();
    }
}

TEST(FileLock, FileThatCannotBeCreatedIsAFailureNotAnError) {
    testsupport::TempDir dir;
    testsupport::LogCapture capture;
    // Neither "missing" nor "folder" exists, so the file cannot be created. lock() reports that by
    // returning false and logging two messages; no exception reaches the caller.
    FileLock lock(dir.file("missing/folder/x.lck"), false);
    EXPECT_FALSE(lock.lock());
    capture.stop();
    EXPECT_TRUE(capture.sink().waitForMessage("Lock file doesnt exists. Create on path: "));
    EXPECT_TRUE(capture.sink().waitForMessage("Exception thrown in file lock. Path: "));
}

}  // namespace
}  // namespace common
