// The user interface as a launch agent over our launchctl: registered and
// really started once the IPC server listens, one left from an earlier run
// unloaded first, and failures logged by name while the service goes on.
#include "service/application/ServiceFixture.h"

#include "support/LaunchRecord.h"
#include "support/WaitFor.h"

#include <sstream>
#include <string>
#include <vector>

namespace servicetest {
namespace {

class UiAgentTest : public ServiceTest {
protected:
    UiAgentTest() { writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://ws.quillon.test/s"}}); }

    // The pids the user interface's program recorded, one per start.
    std::vector<int> uiStarts() const {
        std::vector<int> pids;
        std::istringstream lines(testsupport::readFile(root.file("ui-started")));
        for (int pid = 0; lines >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }
    bool sessionStarted() {
        return tickUntil([&] { return journaled("requestStart(wss://ws.quillon.test/s)"); });
    }
};

TEST_F(UiAgentTest, AgentLeftFromAnEarlierRunIsReplaced) {
    build();
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(tickUntil([&] { return uiStarts().size() == 1; }));
    const int stale = uiStarts()[0];
    // The process ends without its quit: its agent stays loaded.
    application.reset();
    ASSERT_TRUE(testsupport::processRuns(stale));

    build();
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(tickUntil([&] { return uiStarts().size() == 2; }));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(stale); }));
    EXPECT_TRUE(testsupport::processRuns(uiStarts()[1]));
    EXPECT_TRUE(std::filesystem::exists(
        root.file("Library/LaunchAgents/com.kelvoro.remotesupport.agent.AttendedUi.plist")));
    endLog();
    EXPECT_TRUE(logged("UI agent loaded!"));
}

// No folder takes the agent's property list.
TEST_F(UiAgentTest, RegistrationFailureIsLoggedAndTheServiceGoesOn) {
    std::filesystem::remove_all(root.file("Library/LaunchAgents"));
    root.write("Library/LaunchAgents", "not a folder");
    root.write("home/Library/LaunchAgents", "not a folder");
    build();
    ASSERT_TRUE(application->init());
    EXPECT_TRUE(tickUntil([&] { return logged("Couldn't register UI agent!"); }));
    EXPECT_TRUE(sessionStarted());
    EXPECT_TRUE(uiStarts().empty());
}

TEST_F(UiAgentTest, LoadFailuresAreLoggedByNameAndTheServiceGoesOn) {
    // No user to load the agent for.
    users->users.clear();
    build();
    ASSERT_TRUE(application->init());
    EXPECT_TRUE(tickUntil([&] { return logged("Couldn't load UI agent: CannotGetUsers"); }));
    EXPECT_TRUE(sessionStarted());
    application.reset();

    // su refuses to run launchctl for the user.
    users->users = {{"root", 0, root.file("home"), false}};
    root.write("su", "#!/bin/sh\nexit 1\n");
    journal->clear();
    build();
    ASSERT_TRUE(application->init());
    EXPECT_TRUE(tickUntil([&] { return logged("Couldn't load UI agent: CannotLoadForEveryUser"); }));
    EXPECT_TRUE(sessionStarted());
    EXPECT_TRUE(uiStarts().empty());
}

// launchctl does not remove the agent's job at the quit (su refuses to run
// it for the user): the agent still runs, and the log says it was not
// unloaded.
TEST_F(UiAgentTest, AnAgentLaunchctlDidNotRemoveIsLoggedAsNotUnloaded) {
    build();
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(tickUntil([&] { return uiStarts().size() == 1; }));
    const std::string su = testsupport::readFile(root.file("su"));
    root.write("su", "#!/bin/sh\nexit 1\n");
    application->quitWithReason(common::AttendedStopReason(Reason::TechnicianClose));
    EXPECT_TRUE(testsupport::processRuns(uiStarts()[0]));
    endLog();
    EXPECT_TRUE(logged("Could not unload UI agent."));
    EXPECT_FALSE(logged("UI agent successfully unloaded."));

    root.write("su", su);
    testsupport::runProgram({testsupport::launchctlProgram(), "--state-folder", root.file("launchd"), "remove",
                             "com.kelvoro.remotesupport.agent.AttendedUi"});
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(uiStarts()[0]); }));
}

}  // namespace
}  // namespace servicetest
