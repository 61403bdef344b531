/*
 * Checks the life of the platform object: its thread starts, stops once, and may be followed by
 * another platform but not joined by one. Most checks read the captured log, since the thread's
 * progress shows there. Objects made by the platform are also released after the stop and after
 * the platform's end, to see that they still clean up. The case that aborts runs in a separate
 * program, whose log and exit status are examined.
 */
#include "PlatformFixture.h"

#include "common/logging/ILogger.h"
#include "support/LogCount.h"
#include "support/LaunchRecord.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

#include <QObject>

#include <csignal>
#include <string>

#include <sys/wait.h>

namespace {

using namespace qtplatformtest;
using Level = common::ILogger::Level;

TEST_F(PlatformTest, RunsItsThreadAndStopsItWithinFiveSecondsOnlyOnce) {
    // Waits for the loop to run, so that the stop below meets a running loop rather than one still
    // starting.
    ASSERT_TRUE(logged("[ MainThread ] starting main loop on thread: 0x"));
    EXPECT_EQ(countLogged("[ MainThread ] created"), 1u);

    const auto start = std::chrono::steady_clock::now();
    platform->stopQtPlatform();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(logged("[ MainThread ] main loop finished with result 0"));

    // The destructor comes after an explicit stop and must not stop the thread again, hence the
    // counts of one below.
    platform.reset();
    capture.stop();
    EXPECT_EQ(countLogged("[ MainThread ] stopping"), 1u);
    EXPECT_EQ(countLogged("[ MainThread ] waiting to main loop to stop"), 1u);
    EXPECT_EQ(countLogged("[ MainThread ] destroyed"), 1u);
}

// Released once the platform has stopped, or has gone altogether, an object
// is deleted where it is released instead of being left to a thread that is
// over: the server says so, and the child the process controller still runs
// ends with it.
TEST_F(PlatformTest, ObjectsReleasedAfterTheStopAreDeletedWhereTheyAreReleased) {
    auto server = platform->createLocalSocketServer(socketPath());
    ASSERT_TRUE(logged("[ LocalSocketServer ] Socket server is listening."));
    const std::string pidFile = folder.file("pid");
    // exec keeps the shell's process id, so the id in the file is that of the sleep the controller
    // runs.
    const std::string script = "echo $$ > " + pidFile + "; exec sleep 30";
    auto process = platform->createProcessController(IProcess::ProcessType::Attached, L"/bin/sh", L"",
                                                     {L"-c", std::wstring(script.begin(), script.end())});
    process->startProcess(false);
    // The shell creates the file before echo fills it. Waiting for content matters because stoi
    // throws on an empty text.
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::readFile(pidFile).empty(); }));
    const int child = std::stoi(testsupport::readFile(pidFile));
    platform->stopQtPlatform();

    // Covers the first of two situations: the thread has stopped but the platform object still
    // exists. The process controller below is released when that object is gone as well.
    server.reset();
    EXPECT_TRUE(logged("[ LocalSocketServer ] Destroy LocalSocketServer.", 2s));
    platform.reset();
    process.reset();
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(child); }, 2s));
    if (testsupport::processRuns(child)) {
        ::kill(child, SIGKILL);
    }
}

TEST_F(PlatformTest, QtsOwnWarningsReachTheLogBehindTheirCategory) {
    // Qt warns about a connection without a sender.
    QObject::connect(nullptr, SIGNAL(destroyed()), nullptr, SLOT(deleteLater()));
    ASSERT_TRUE(logged("[ default ] QObject::connect"));
    for (const auto& record : capture.sink().records()) {
        if (record._message.find("QObject::connect") != std::string::npos) {
            EXPECT_EQ(record._level, Level::Warning);
            EXPECT_EQ(record._facility, "QtPlatform");
        }
    }
}

TEST_F(PlatformTest, AnotherPlatformCanBeMadeOnceTheFirstIsGone) {
    // The reset must come first. Assigning directly would create the second platform while the
    // first still exists, which ends the process.
    platform.reset();
    platform = createQtCorePlatform(scheduler, *credentials, "qtplatform_tests", "");
    EXPECT_TRUE(logged("[ MainThread ] starting main loop on thread:"));
    platform.reset();
    capture.stop();
    // One start from the fixture's platform and one from the platform made here.
    EXPECT_EQ(countLogged("[ MainThread ] starting main loop on thread:"), 2u);
}

// Uses no fixture, as the abort has to happen in a program of its own and this process needs no
// platform.
TEST(QtCorePlatform, ASecondPlatformWhileOneRunsEndsTheProcessWithTheFatalMessage) {
    testsupport::TempDir folder;
    const std::string log = folder.file("platform.log");
    testsupport::Subprocess program({std::string(QUILLON_BIN_DIR) + "/../tests/second_platform", log});
    const auto status = program.wait(20s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGABRT);
    const std::string text = testsupport::readFile(log);
    const std::string message = "- [ default ] QtCorePlatform can only have one instance at a time and it's "
                                "already instantiated";
    const auto at = text.find(message);
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts out the start of the log line up to the message. With the preceding newline at 10 and
    // the message at 50, it takes 40 characters from index 11, through the message's leading dash.
    // On the first line rfind gives npos, and the wrap-around makes the start 0.
    const std::string line = text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at));
    EXPECT_NE(line.find("][ Fatal   ][ SecondPlatform ][        QtPlatform       ] "), std::string::npos) << line;
    // The program writes this text only if it gets past the second creation, so its absence shows
    // that the abort came there.
    EXPECT_EQ(text.find("second platform made"), std::string::npos) << text;
}

}  // namespace
