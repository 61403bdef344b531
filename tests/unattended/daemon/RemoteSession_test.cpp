// Remote sessions inside the daemon with a recording service application:
// the session parameter file and the keys the daemon adds, the build, the
// restart, the forced takeover, the clean-up, the refusals and the resume.
#include "DaemonFixture.h"

#include "common/params/JsonFileParams.h"

#include <sys/stat.h>

namespace quillon::unattended {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kRunning = "send:" + IpcMessage::ToString(messages::SessionStateChanged{true});
const std::string kEnded = "send:" + IpcMessage::ToString(messages::SessionStateChanged{false});

class RemoteSessionTest : public UnattendedApplicationTest {
protected:
    RemoteSessionTest() {
        // A quit stops the platform, which these tests do not need.
        withPlatform = false;
        params.values.insert({{"NoDel", "1"}, {"WtsStartingSessionId", "7"}, {"WtsStartingUsername", "alice"},
                              {"Encrypted", "c2VjcmV0"}, {"LogLevel", "1"}, {"Service", "1"}});
    }

    // The session's parameters as the applet controller fetched them.
    void download() const {
        folder.write("params.json", R"({"SessionId":"S-4711","WebsocketUrl":"wss://session.test/ws"})");
        ::chmod(folder.file("params.json").c_str(), 0600);
    }
    std::string sessionFile() const { return folder.file("params.json"); }
    std::string fileValue(const char* key) const {
        return common::JsonFileParams(sessionFile(), true).getValue(key, "<absent>");
    }
    void tick() { scheduler->advanceTicks(3); }
    std::vector<std::string> agentNotices() const {
        std::vector<std::string> notices;
        for (const auto& sent : sentToAgent()) {
            if (sent.find("SessionStateChanged") != std::string::npos) {
                notices.push_back(sent);
            }
        }
        return notices;
    }
};

TEST_F(RemoteSessionTest, APermittedSessionRunsInsideTheDaemonAndLeavesNothingBehind) {
    const auto application = make();
    download();
    ASSERT_TRUE(application->startRemoteSession());
    // The nine copied keys beside the downloaded ones.
    const std::map<std::string, std::string> copied{
        {"NoDel", "1"},   {"InstallationId", "Inst4711ab"}, {"WtsStartingSessionId", "7"},
        {"WtsStartingUsername", "alice"}, {"Encrypted", "c2VjcmV0"}, {"Salt", "Zx8kQ2mN0pLr7TbY"},
        {"LogLevel", "1"}, {"Offline", ""},              {"Service", "1"}};
    for (const auto& [key, value] : copied) {
        EXPECT_EQ(fileValue(key.c_str()), value) << key;
    }
    EXPECT_EQ(fileValue("WebsocketUrl"), "wss://session.test/ws");
    struct stat info {};
    ASSERT_EQ(::stat(sessionFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Prepared: a second start is refused.
    EXPECT_FALSE(application->startRemoteSession());
    tick();
    EXPECT_THAT(*serviceJournal, ElementsAre("with its connection", "created(SessionFromUA=1)", "init()"));
    EXPECT_EQ(fileValue("SessionFromUA"), "1");
    EXPECT_EQ(params.values["SessionId"], "S-4711");
    EXPECT_EQ(capture.sink().getSessionId(), "S-4711");
    EXPECT_THAT(agentNotices(), ElementsAre(kRunning));
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionStarted()"));
    // Running: refused too, and the session is left alone.
    EXPECT_FALSE(application->startRemoteSession());
    tick();
    EXPECT_EQ(serviceJournal->size(), 3u);

    // The session ends for a reason that is its last.
    service->quitWithReason(common::AttendedStopReason(common::AttendedStopReasonType::CustomerClose));
    tick();
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionStarted()", "rcSessionEnded()"));
    EXPECT_THAT(agentNotices(), ElementsAre(kRunning, kEnded));
    EXPECT_FALSE(std::filesystem::exists(sessionFile()));
    EXPECT_EQ(params.values.count("SessionId"), 0u);
    EXPECT_EQ(capture.sink().getSessionId(), "");
    EXPECT_EQ(serviceJournal->back(), "service destroyed");
    // Ready for the next request.
    download();
    EXPECT_TRUE(application->startRemoteSession());
}

TEST_F(RemoteSessionTest, ARestartKeepsTheSessionAndTellsTheAgentNothing) {
    const auto application = make();
    download();
    ASSERT_TRUE(application->startRemoteSession());
    tick();
    serviceJournal->clear();
    service->quitWithReason(common::AttendedStopReason(common::AttendedStopReasonType::Normal));
    tick();
    EXPECT_THAT(*serviceJournal, ElementsAre("quitWithReason(Normal)", "with its connection",
                                             "created(SessionFromUA=1)", "service destroyed", "init()"));
    EXPECT_TRUE(std::filesystem::exists(sessionFile()));
    EXPECT_EQ(params.values["SessionId"], "S-4711");
    EXPECT_THAT(agentNotices(), ElementsAre(kRunning));
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionStarted()", "rcSessionStarted()"));
}

TEST_F(RemoteSessionTest, AForcedTakeoverStopsTheSessionCleansUpAndThenLetsTheNewRequestStart) {
    const auto application = make();
    download();
    ASSERT_TRUE(application->startRemoteSession());
    tick();
    // The session controller fetches the new request's parameters once told
    // that the session has ended: the old file must be gone by then.
    bool oldFileGone = false;
    session->onSessionEnded = [&] { oldFileGone = !std::filesystem::exists(sessionFile()); };
    EXPECT_FALSE(application->stopRemoteSession(UnattendedStopReason(UnattendedStopReasonType::SignedOut)));
    EXPECT_TRUE(application->stopRemoteSession(UnattendedStopReason(UnattendedStopReasonType::ForcedSessionTakeover)));
    tick();
    EXPECT_EQ((*serviceJournal)[3], "stopSession(ForcedSessionTakeover)");
    EXPECT_TRUE(oldFileGone);
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionStarted()", "rcSessionEnded()"));

    // Without a session inside the daemon there is nothing to stop: the
    // clean-up runs at once.
    sessionJournal->clear();
    EXPECT_TRUE(application->stopRemoteSession(UnattendedStopReason(UnattendedStopReasonType::ForcedSessionTakeover)));
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionEnded()"));
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Warning, "Not recognised stop reason."), 1u);
}

TEST_F(RemoteSessionTest, WithoutParametersOrAfterAFailedInitNoSessionStays) {
    const auto application = make();
    EXPECT_FALSE(application->startRemoteSession());
    download();
    serviceInitSucceeds = false;
    ASSERT_TRUE(application->startRemoteSession());
    tick();
    EXPECT_FALSE(std::filesystem::exists(sessionFile()));
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionEnded()"));
    EXPECT_THAT(agentNotices(), ElementsAre(kEnded));
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Error, "Session params not found."), 1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "ServiceApplication init failed."), 1u);
}

TEST_F(RemoteSessionTest, ALeftParameterFileIsResumedAndARebootLeavesItForTheNextStart) {
    download();
    const auto application = make();
    ASSERT_TRUE(application->init());
    tick();
    EXPECT_THAT(*sessionJournal, ElementsAre("rcSessionStarted()", "startUnattendedUpdateChecking()",
                                             "startSession(wss://backend.test/ws)", "rcSessionStarted()"));
    EXPECT_EQ(params.values["SessionId"], "S-4711");

    // The daemon stops for a shutdown: the session ends as a reboot, which
    // asks for nothing, and its file stays for the resume.
    application->quitWithReason(UnattendedStopReason(UnattendedStopReasonType::SystemShutdown));
    tick();
    EXPECT_THAT(*serviceJournal, ::testing::Contains("stopSession(CustomerReboot)"));
    EXPECT_TRUE(std::filesystem::exists(sessionFile()));
    EXPECT_EQ(fileValue("SessionId"), "S-4711");
}

}  // namespace
}  // namespace quillon::unattended
