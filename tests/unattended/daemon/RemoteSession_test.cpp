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
    // The nine copied keys beside the downloaded ones; one the daemon lacks
    // stays absent.
    const std::map<std::string, std::string> copied{
        {"NoDel", "1"},   {"InstallationId", "Inst4711ab"}, {"WtsStartingSessionId", "7"},
        {"WtsStartingUsername", "alice"}, {"Encrypted", "c2VjcmV0"}, {"Salt", "Zx8kQ2mN0pLr7TbY"},
        {"LogLevel", "1"}, {"Offline", "<absent>"},      {"Service", "1"}};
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

// A daemon without "Service" and "NoDel" gives its session none: an empty
// one would read as a session in service mode that keeps its files.
TEST_F(RemoteSessionTest, KeysTheDaemonLacksStayAbsentInTheSessionsFile) {
    params.values.erase("Service");
    params.values.erase("NoDel");
    params.values.erase("WtsStartingSessionId");
    const auto application = make();
    download();
    ASSERT_TRUE(application->startRemoteSession());
    tick();
    for (const char* key : {"Service", "NoDel", "WtsStartingSessionId", "Offline"}) {
        EXPECT_EQ(fileValue(key), "<absent>") << key;
        EXPECT_FALSE(service->sessionParams().hasValue(key)) << key;
    }
    EXPECT_EQ(fileValue("WtsStartingUsername"), "alice");
}

// The daemon's own quit stops the session and runs the session's quit before
// it lets the session go: the session's end reaches its user interface and
// its clean-up, and a session that would go on is not built again inside a
// daemon that is going (its file stays for the next start).
struct QuitDuringSession {
    UnattendedStopReasonType daemon;
    const char* session;
    bool fileStays;
};

class RemoteSessionQuitTest : public RemoteSessionTest, public ::testing::WithParamInterface<QuitDuringSession> {};

TEST_P(RemoteSessionQuitTest, TheSessionsQuitRunsFirstAndNothingNewStarts) {
    const auto& c = GetParam();
    const auto application = make();
    download();
    ASSERT_TRUE(application->startRemoteSession());
    tick();
    serviceJournal->clear();
    sessionJournal->clear();
    application->quitWithReason(UnattendedStopReason(c.daemon));
    tick();
    const std::string reason = std::string("(") + c.session + ")";
    EXPECT_THAT(*serviceJournal, ElementsAre("stopSession" + reason, "quitWithReason" + reason, "service destroyed"));
    EXPECT_EQ(std::filesystem::exists(sessionFile()), c.fileStays);
    EXPECT_THAT(*sessionJournal, ::testing::Not(::testing::Contains("rcSessionEnded()")));
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfEnd, RemoteSessionQuitTest,
                         ::testing::Values(QuitDuringSession{UnattendedStopReasonType::UninstallRequest,
                                                             "CustomerClose", false},
                                           QuitDuringSession{UnattendedStopReasonType::ProcessCheckerInitiatedStop,
                                                             "Normal", true},
                                           QuitDuringSession{UnattendedStopReasonType::SignedOut, "SignOut", true},
                                           QuitDuringSession{UnattendedStopReasonType::SessionChange,
                                                             "SessionChange", true}),
                         [](const ::testing::TestParamInfo<QuitDuringSession>& info) {
                             return std::string(info.param.session);
                         });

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
