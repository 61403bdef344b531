#pragma once

#include <sys/types.h>

namespace testsupport {

// The programs a test process starts (peers, clients) end with it, however
// it ends: with the first one a watcher process of its own starts, which
// kills every program still watched, together with everything it started,
// once this process is gone. A test that crashes thus leaves no peer
// running, and none holds the test's output open, so the crash is reported
// as one instead of as a time-out.
void watchProgram(pid_t pid);
// The program has been reaped: nothing of it is left to end.
void forgetProgram(pid_t pid);
// The descriptor to the watcher, -1 while none runs: it is open on purpose
// until the process ends.
int peerWatchDescriptor();

}  // namespace testsupport
