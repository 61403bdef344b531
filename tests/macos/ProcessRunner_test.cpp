/*
 * Starts real programs and checks the arguments, output, status and surroundings they get. run and
 * runWithTimeLimit give a result whose status is the exit code, 128 plus the signal number for a
 * killed tool, or -1 when it could not start. startDetached gives only a process id or -1, so its
 * test learns about the child from a record file.
 */
#include "macos/ProcessRunner.h"

#include "support/LaunchRecord.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

TEST(ProcessRunner, PassesArgumentsUnchangedAndCapturesOutput) {
    const auto runner = macos::IProcessRunner::create();
    // Every one of these would mean something else to a shell.
    const auto result = runner->run("/usr/bin/printf", {"[%s]", "a b", "$HOME", "; touch /tmp/x", "'\"", "*", ""});
    EXPECT_EQ(result.status, 0);
    // printf repeats its format for each argument, so each one appears in its own brackets. The
    // last pair shows that an empty argument is passed on and not dropped.
    EXPECT_EQ(result.output, "[a b][$HOME][; touch /tmp/x]['\"][*][]");
}

TEST(ProcessRunner, ReportsExitStatusSignalAndStartFailure) {
    const auto runner = macos::IProcessRunner::create();
    EXPECT_EQ(runner->run("/usr/bin/false", {}).status, 1);
    EXPECT_TRUE(runner->run("/usr/bin/true", {}).succeeded());

    const auto killed = runner->run("/usr/bin/python3", {"-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"});
    // SIGKILL is 9, so the status is 137, as a shell would report it.
    EXPECT_EQ(killed.status, 128 + SIGKILL);

    const auto missing = runner->run("/nonexistent/tool", {});
    EXPECT_EQ(missing.status, -1);
    EXPECT_EQ(missing.startError, ENOENT);
    EXPECT_FALSE(missing.succeeded());
}

// A tool that hangs is killed with what it started; one that ends comes
// back at once, also when it left a process holding its output.
TEST(ProcessRunner, ATimeLimitEndsAHangingToolAndItsGroupButNotAFinishedOne) {
    using namespace std::chrono_literals;
    const auto runner = macos::IProcessRunner::create();
    const testsupport::TempDir folder;
    const std::string marker = folder.file("late");

    const auto started = std::chrono::steady_clock::now();
    // The shell prints a line, starts a child that would create the marker after 2 s, and then
    // hangs for 30 s. Killing the shell alone would leave that child running, which the last check
    // of this test would notice.
    const auto hanging = runner->runWithTimeLimit(
        "/bin/sh", {"-c", "echo begun; (sleep 2; touch '" + marker + "') & sleep 30"}, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(hanging.timedOut);
    EXPECT_EQ(hanging.status, 128 + SIGKILL);
    // What the tool printed before it was killed is kept.
    EXPECT_EQ(hanging.output, "begun\n");

    const auto leaving = std::chrono::steady_clock::now();
    // The sleep left behind inherits the output and holds it open for 3 s. Reading until the
    // output closes would take that long, so the runner has to go by the shell's own end.
    const auto finished = runner->runWithTimeLimit("/bin/sh", {"-c", "sleep 3 & echo done; exit 3"}, 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - leaving, 2s) << "waited for the process left behind";
    EXPECT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.status, 3);
    EXPECT_EQ(finished.output, "done\n");

    // Waits until 2.5 s after the first start, half a second past the moment the marker would have
    // appeared; an earlier look would prove nothing. If that time has already passed, the duration
    // is negative and the sleep returns at once.
    std::this_thread::sleep_for(started + 2500ms - std::chrono::steady_clock::now());
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the hanging tool's own child outlived the limit";
}

TEST(ProcessRunner, ChildDoesNotInheritIgnoredSignals) {
    // The roles ignore SIGPIPE; a tool must start with the default handler.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, so the child would inherit this unless the
    // runner resets it. Our own handling is put back as soon as the tool has run.
    sigaction(SIGPIPE, &ignore, &previous);
    const auto result = macos::IProcessRunner::create()->run("/usr/bin/grep", {"SigIgn", "/proc/self/status"});
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_EQ(result.output.rfind("SigIgn:\t", 0), 0u) << result.output;
    // The prefix "SigIgn:" and its tab are 8 characters long; a hexadecimal mask follows, in which
    // signal n has bit n - 1. SIGPIPE is 13, so bit 12, or 0x1000, has to be clear.
    const unsigned long long ignored = std::stoull(result.output.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ProcessRunner, DetachedStartRunsInFolderAndSessionWithoutOurDescriptors) {
    testsupport::TempDir dir;
    const std::string work = dir.write("work/.keep", "");
    const std::string recordPath = dir.file("record.json");
    // A descriptor without close-on-exec that a careless spawn would hand on.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);

    auto command = testsupport::launchRecorderCommand();
    macos::IProcessRunner::DetachedOptions options;
    options.workingDirectory = dir.file("work");
    // The program is passed apart from its arguments, so the list starts with command[1]. "two
    // words" has to arrive as one argument.
    const int pid = macos::IProcessRunner::create()->startDetached(
        command[0], {command[1], recordPath, "--exit", "two words"}, options);
    ::close(leaky);
    ASSERT_GT(pid, 0);

    const auto record = testsupport::waitForLaunchRecord(recordPath);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, pid);
    // A session id equal to its own process id means that the child leads a new session, apart
    // from ours.
    EXPECT_EQ(record->sid, pid);
    EXPECT_EQ(record->cwd, dir.file("work"));
    EXPECT_EQ(record->argv, (std::vector<std::string>{command[1], recordPath, "--exit", "two words"}));
    // Only the three standard streams: the descriptor opened above would appear here as a further
    // number.
    EXPECT_EQ(record->fds, (std::vector<int>{0, 1, 2}));
}

TEST(ProcessRunner, DetachedStartIntoMissingFolderFails) {
    // Cleared so that the ENOENT below cannot be left over from an earlier call.
    errno = 0;
    // The program itself exists, so the failure comes from the folder, and it has to reach the
    // caller instead of ending as a child that quietly exits.
    const int pid = macos::IProcessRunner::create()->startDetached("/usr/bin/true", {}, {"/nonexistent/folder", -1});
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
