/*
 * A folder lock is tested against rivals in another process and in another thread, and on paths
 * that cannot be locked. The lock lasts as long as its object, so the tests release it by ending a
 * scope or resetting an optional, and ask held() whether it was obtained.
 */
#include "macos/FolderLock.h"

#include "support/FlockRival.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using macos::FolderLock;

TEST(FolderLock, WaitsForAnotherProcessAndKeepsOthersOutWhileHeld) {
    testsupport::TempDir dir;
    bool held = false;
    // The lock is a temporary that is gone at the end of the statement, so it does not disturb the
    // checks that follow.
    EXPECT_TRUE(testsupport::waitsWhileAnotherProcessHolds(dir.path(), [&] { held = FolderLock(dir.path()).held(); }));
    EXPECT_TRUE(held);

    {
        const FolderLock lock(dir.path());
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(testsupport::anotherProcessCanLock(dir.path()));
    }
    EXPECT_TRUE(testsupport::anotherProcessCanLock(dir.path()));
}

// Every lock opens the folder anew, so two in one process exclude each other
// as two processes do.
TEST(FolderLock, TwoLocksInOneProcessExcludeEachOther) {
    testsupport::TempDir dir;
    std::optional<FolderLock> first;
    first.emplace(dir.path());
    ASSERT_TRUE(first->held());

    std::atomic<bool> firstGone{false};
    std::atomic<bool> heldAfterFirst{false};
    std::promise<pid_t> thread;
    // The thread publishes its id before it asks for the lock, so the main thread can watch it
    // until it blocks in flock.
    std::thread second([&] {
        thread.set_value(::gettid());
        const FolderLock lock(dir.path());
        heldAfterFirst = lock.held() && firstGone;
    });
    const bool waited =
        testsupport::waitUntilWaitingInFlock("/proc/self/task/" + std::to_string(thread.get_future().get()));
    // The flag must be set before the reset. The other way round, the second thread could get the
    // lock and still read false, failing the test by chance.
    firstGone = true;
    first.reset();
    second.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(heldAfterFirst);
}

TEST(FolderLock, IsNotHeldWhereNoFolderCanBeOpened) {
    testsupport::TempDir dir;
    const std::string file = dir.write("file", "x");
    // The error is the errno of the failed open: ENOENT for a missing name, ENOTDIR where a file
    // stands in place of a folder, even midway in the path.
    for (const auto& [path, error] : std::vector<std::pair<std::string, int>>{
             {dir.file("missing"), ENOENT}, {file, ENOTDIR}, {file + "/below", ENOTDIR}}) {
        const FolderLock lock(path);
        EXPECT_FALSE(lock.held()) << path;
        EXPECT_EQ(lock.error(), error) << path;
    }
    // A path that names the folder through a link, or the current folder.
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
    for (const std::string& path : {dir.file("link"), std::string()}) {
        const FolderLock lock(path);
        EXPECT_TRUE(lock.held()) << path;
        EXPECT_EQ(lock.error(), 0) << path;
    }
}

}  // namespace
