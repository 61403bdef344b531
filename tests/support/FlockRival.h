#pragma once

#include <functional>
#include <string>

namespace testsupport {

// A writer of another process, played by util-linux flock(1): it holds the
// exclusive flock of a file or folder, a real other program that shares no
// code with ours.

// Whether `take` (which takes the lock of `path`) waits while the rival
// holds it and goes on only once it has let go: `take` runs on a thread of
// its own, which must come to wait in flock(2) (the lock is contended); then
// the rival leaves a mark and lets go, and `take` must end after the mark.
bool waitsWhileAnotherProcessHolds(const std::string& path, const std::function<void()>& take);

// Whether another process could take the lock of `path` at once.
bool anotherProcessCanLock(const std::string& path);

// Waits until the thread (its folder in /proc: "/proc/self/task/<tid>", or
// "/proc/<pid>" for a process's main thread) is waiting in flock(2); false
// when the time runs out first.
bool waitUntilWaitingInFlock(const std::string& task);

}  // namespace testsupport
