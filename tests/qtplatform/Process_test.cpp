/*
 * Drives real shell programs through the platform's process controllers and checks when they are
 * restarted, left down or signalled. Each program appends its process id and working folder to a
 * record file in the test's temporary folder; the tests poll that file to count starts and to
 * learn which process to kill or watch. Controllers act asynchronously, so results are awaited
 * through the record, the process list or the log. Programs that could outlive a failed
 * expectation are killed from the record at the end of a test.
 */
#include "PlatformFixture.h"

#include "support/LaunchRecord.h"
#include "support/WaitFor.h"
#include "support/macos/RecordingProcessTable.h"
#include "support/macos/ScopedInstall.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace qtplatformtest;
using Type = IProcess::ProcessType;

// The lines a started program appended to its record file.
std::vector<std::string> lines(const std::string& path) {
    // A record that does not exist yet gives an empty list, because the stream fails to open and
    // the first getline ends the loop. Tests can therefore poll before the program has written
    // anything.
    std::vector<std::string> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

int pidOn(const std::string& line) {
    // For "4711 /tmp/x" the space is at index 4, so "4711" is converted. An empty line would make
    // stoi throw.
    return std::stoi(line.substr(0, line.find(' ')));
}

std::wstring wide(const std::string& text) {
    // Widens byte by byte without decoding, so it holds for ASCII text only.
    return std::wstring(text.begin(), text.end());
}

// A shell that appends "<pid> <cwd>" to the record, then runs `rest`.
std::vector<std::wstring> recordThen(const std::string& record, const std::string& rest) {
    // $$ is the shell's own id, and an exec in `rest` keeps it, so the recorded id is also that of
    // the program that follows. Appending keeps one line per start. The record path is not quoted,
    // so it must contain no spaces.
    return {L"-c", wide("echo \"$$ $(pwd)\" >> " + record + "; " + rest)};
}

std::string executableFolder() {
    char path[4096] = {};
    // readlink writes no terminator, so the length comes from its result. A failure gives -1,
    // hence an empty path and an empty folder.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string executable(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return executable.substr(0, executable.rfind('/'));
}

// Ends what a test left running of its programs.
void killAll(const std::string& record) {
    for (const std::string& line : lines(record)) {
        ::kill(pidOn(line), SIGKILL);
    }
}

TEST_F(PlatformTest, DetachedProgramKilledFromOutsideIsStartedAgainWithinFiveSeconds) {
    const std::string record = folder.file("starts.txt");
    auto process = platform->createProcessController(Type::Detached, L"/bin/sh", L"", recordThen(record, "exec sleep 30"));
    process->startProcess(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return lines(record).size() == 1; }));
    const auto first = lines(record).front();
    // An empty working directory is the folder of the running executable.
    EXPECT_EQ(first.substr(first.find(' ') + 1), executableFolder());

    ::kill(pidOn(first), SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    // The wait is longer than the 6000 ms limit below, so a slightly late restart is reported with
    // its time rather than as a missing one.
    ASSERT_TRUE(testsupport::waitFor([&] { return lines(record).size() == 2; }, 7s)) << logText();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 6000ms);
    EXPECT_TRUE(logged("[ Process ] \"/bin/sh\" is not running, restart it."));

    const int second = pidOn(lines(record).back());
    process->terminateProcess();
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(second); }));
    process.reset();
    killAll(record);
}

TEST_F(PlatformTest, AttachedProgramThatExitsAtOnceIsRestartedThreeTimesThenPaused) {
    const std::string record = folder.file("starts.txt");
    // A program named without a folder is the one in the working folder.
    const std::string program = folder.write("crashes.sh", "#!/bin/sh\necho \"$$ $(pwd)\" >> " + record + "\nexit 1\n");
    // The script is started directly, not through a shell, so it needs the execute permission.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto process = platform->createProcessController(Type::Attached, L"crashes.sh", wide(folder.path()), {});
    process->startProcess(false);
    ASSERT_TRUE(logged("[ Process ] \"crashes.sh\" was stopped unexpectedly for 3  times, do not start it again for "
                       "300000 ms."))
        << logText();
    // Gives a wrong fifth start time to show up before the starts are counted.
    std::this_thread::sleep_for(1s);
    const auto starts = lines(record);
    // The first start plus three restarts.
    EXPECT_EQ(starts.size(), 4u);
    for (const std::string& line : starts) {
        EXPECT_EQ(line.substr(line.find(' ') + 1), folder.path());
    }
    process.reset();
}

TEST_F(PlatformTest, AttachedProgramNotOverseenStaysDownAfterTerminate) {
    const std::string record = folder.file("starts.txt");
    auto process = platform->createProcessController(Type::Attached, L"/bin/sh", L"", recordThen(record, "exec sleep 30"));
    process->startProcess(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return lines(record).size() == 1; }));
    const int child = pidOn(lines(record).front());
    // Oversight ends before the terminate, so the exit that follows is not answered with a
    // restart.
    process->overseeProcess(false);
    process->terminateProcess();
    ASSERT_TRUE(logged("has changed its state to QProcess::NotRunning"));
    // No polling is needed here: the state change awaited above means the child has already ended.
    EXPECT_FALSE(testsupport::processRuns(child));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(lines(record).size(), 1u);
    process.reset();
}

TEST_F(PlatformTest, TerminateSignalsOnlyAProgramThisControllerStartedAndStillRuns) {
    auto table = std::make_shared<testsupport::RecordingProcessTable>();
    // Installed before the controllers are made, so that the requests to signal a process are
    // recorded in this table.
    testsupport::ScopedInstall<macos::IProcessTable> installed(table);

    // A start that failed leaves nothing to signal: no process id 0 or -1.
    auto missing = platform->createProcessController(Type::Detached, wide(folder.file("no such program")), L"", {});
    missing->startProcess(true);
    ASSERT_TRUE(logged("[ Process ] Failed to start detached process"));
    missing->terminateProcess();
    EXPECT_TRUE(table->requests().empty());
    missing.reset();

    // A program that ended by itself is not signalled under its old id.
    const std::string record = folder.file("starts.txt");
    auto ended = platform->createProcessController(Type::Detached, L"/bin/sh", L"", recordThen(record, "exit 0"));
    ended->startProcess(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return lines(record).size() == 1; }));
    const int pid = pidOn(lines(record).front());
    // The program must be gone before the terminate, otherwise a signal would be legitimate.
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }));
    ended->terminateProcess();
    ended.reset();
    // Two outcomes pass: no request at all, or requests for this id that were not sent.
    for (const auto& request : table->requests()) {
        EXPECT_EQ(request.process.pid, pid);
        EXPECT_FALSE(request.sent);
    }
    killAll(record);
}

TEST_F(PlatformTest, TerminateRightAfterTheStartLeavesNoProgramRunning) {
    const std::string record = folder.file("starts.txt");
    // Start and terminate race, so several rounds give both orders a chance to occur.
    for (int round = 0; round < 5; ++round) {
        auto process =
            platform->createProcessController(Type::Detached, L"/bin/sh", L"", recordThen(record, "exec sleep 30"));
        process->startProcess(true);
        process->terminateProcess();
        process.reset();
    }
    // Every terminate has run: a start either came before it and its program
    // got the signal, or was cancelled and never comes. Whatever started
    // goes.
    ASSERT_TRUE(testsupport::waitFor([&] { return countLogged("Terminating detached process") == 5; })) << logText();
    const auto anyRuns = [&] {
        // The record is read again at each poll, since a program may add its line late. An empty
        // record counts as nothing running.
        const auto started = lines(record);
        return std::any_of(started.begin(), started.end(),
                           [&](const std::string& line) { return testsupport::processRuns(pidOn(line)); });
    };
    EXPECT_TRUE(testsupport::waitFor([&] { return !anyRuns(); })) << ::testing::PrintToString(lines(record));
    killAll(record);
}

}  // namespace
