/*
 * Checks that a process is told by its id and start time together, so a signal meant for one
 * process cannot reach a later holder of the same id. One sleeping child is looked up, probed,
 * killed and finally reaped, and the order matters because each check relies on the state left by
 * the one before.
 */
#include "macos/ProcessIdentity.h"

#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(ProcessTable, SignalsOnlyTheRecordedProcessWhileItRuns) {
    const auto table = macos::IProcessTable::create();
    for (int pid : {0, -1, -12345}) {
        EXPECT_FALSE(table->liveProcess(pid)) << pid;
    }
    // To kill(), 0 means the caller's own process group and -1 every process it may signal, so
    // neither may get through. Signal 0 only probes, so a failure here hurts nothing.
    EXPECT_FALSE(table->signalProcess({0, 0}, 0));
    EXPECT_FALSE(table->signalProcess({-1, 0}, 0));

    testsupport::Subprocess child({"/bin/sleep", "30"});
    const auto identity = table->liveProcess(child.pid());
    ASSERT_TRUE(identity);
    EXPECT_GT(identity->startTime, 0u);
    EXPECT_TRUE(table->isRunning(*identity));

    // The same id with another start time is another process.
    const macos::ProcessIdentity reused{identity->pid, identity->startTime + 1};
    EXPECT_FALSE(table->isRunning(reused));
    EXPECT_FALSE(table->signalProcess(reused, SIGTERM));
    EXPECT_TRUE(table->isRunning(*identity));

    EXPECT_TRUE(table->signalProcess(*identity, 0));
    // Killed and not yet reaped, it is a zombie: no longer running, and never
    // signalled.
    ::kill(child.pid(), SIGKILL);
    // The kill takes effect a little later, so this polls at most 200 times 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && table->isRunning(*identity); ++i) {
        ::usleep(10000);
    }
    EXPECT_FALSE(table->isRunning(*identity));
    EXPECT_FALSE(table->signalProcess(*identity, SIGTERM));
    // Reaped only now: until the wait, the zombie keeps its id taken, so the checks above cannot
    // meet an unrelated process.
    child.wait(5s);
}

}  // namespace
