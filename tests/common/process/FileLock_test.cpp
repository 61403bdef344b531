#include "common/helper/HelperClient.h"
#include "common/process/FileLock.h"

#include "support/Subprocess.h"
#include "support/RecordingSink.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

constexpr std::chrono::seconds kWait{10};



// The guard lasts until its process exits, so only helper processes take it;
// this process only ever sees it refused.
TEST(RunOnceGuard, SecondProcessIsRefusedUntilTheFirstExitsAndRemovesTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("AttendedUi.lck");
    testsupport::Subprocess first({std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path}, {}, true);
    ASSERT_EQ(first.readLine(kWait), "true");
    EXPECT_TRUE(testsupport::fileExists(path));
    EXPECT_EQ(testsupport::fileMode(path), 0644u);

    {
        testsupport::LogCapture capture;
        EXPECT_FALSE(helper::HelperClient::createRunOnceGuard(path));
        capture.stop();
        EXPECT_TRUE(capture.sink().waitForMessage("Cannot lock file. Path: " + path));
    }
    EXPECT_TRUE(testsupport::fileExists(path));

    first.closeInput();
    EXPECT_EQ(first.wait(kWait), 0);
    EXPECT_FALSE(testsupport::fileExists(path));
    testsupport::Subprocess next({std::string(QUILLON_BIN_DIR) + "/lock_holder", "runonce", path}, {}, true);
    EXPECT_EQ(next.readLine(kWait), "true");
}

TEST(RunOnceGuard, ARivalRecordLockAlsoRefusesIt) {
    testsupport::TempDir dir;
    const std::string path = dir.write("Ui.lck", "");
    // Python's lockf takes the same kind of lock (fcntl, whole file).
    testsupport::Subprocess rival(
        {"/usr/bin/python3", "-c", "import fcntl, sys; f = open(sys.argv[1], 'r+'); fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB); "
               "print('locked', flush=True); sys.stdin.read()",
         path},
        {}, true);
    ASSERT_EQ(rival.readLine(kWait), "locked");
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
        EXPECT_TRUE(lock.lock());
        lock.unlock();
        EXPECT_EQ(testsupport::fileExists(path), keep) << path;
        lock.unlock();
    }
}

TEST(FileLock, FileThatCannotBeCreatedIsAFailureNotAnError) {
    testsupport::TempDir dir;
    testsupport::LogCapture capture;
    FileLock lock(dir.file("missing/folder/x.lck"), false);
    EXPECT_FALSE(lock.lock());
    capture.stop();
    EXPECT_TRUE(capture.sink().waitForMessage("Lock file doesnt exists. Create on path: "));
    EXPECT_TRUE(capture.sink().waitForMessage("Exception thrown in file lock. Path: "));
}

}  // namespace
}  // namespace common
