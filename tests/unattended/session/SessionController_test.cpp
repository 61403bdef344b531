// The backend session controller on virtual time: acceptance within a
// minute, heartbeats and their timeout, one check per period whatever the
// acceptances, tokens, the device report, session requests, the agent's
// messages, proxy credentials, logon changes and the first stop.
#include "SessionControllerFixture.h"

#include "interprocess/ipcmessages/Message.h"
#include "support/LogCount.h"

#include <gmock/gmock.h>

namespace quillon::unattended {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace messages = interprocess::ipcmessages;
using interprocess::IpcMessage;

// The minute runs from the connection: 59 990 ms pass without a restart and the next 10 ms bring
// it.
TEST_F(SessionControllerTest, ALinkNotAcceptedWithinAMinuteIsRestartedWithAFreshHeader) {
    controller->startSession("wss://backend.test/ws");
    EXPECT_EQ(journal->back(), "requestStart(wss://backend.test/ws)");
    connect();
    // The device report goes out on connecting, before the backend has accepted anything.
    EXPECT_THAT(sentTypes(), ElementsAre("DeviceUpdate"));
    journal->clear();
    advance(59990);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    advance(10);
    // The order matters: the header is cleared and filled before the restart is requested, so the
    // new link presents the fresh one.
    EXPECT_THAT(*journal, ElementsAre("clearConnectionHeader()", ::testing::StartsWith("addToConnectionHeader(Authorization, "),
                                      "requestRestart()"));
    EXPECT_EQ(presentedToken(), "company-secret");
}

// The first connection at 0 ms has its check due at 60 000 ms, the second at 30 000 ms has its own
// at 90 000 ms. The restart must come at the later time, or the second link would get only half
// its minute.
TEST_F(SessionControllerTest, AnAuthenticationCheckActsOnlyForTheConnectionThatPushedIt) {
    connect();
    advance(30000);
    // True stands for a link that is expected back; false, used further down, for one that has
    // ended.
    connection->reportDisconnected(true);
    connect();
    journal->clear();
    // The first connection's check comes due during the second one.
    advance(30000);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    advance(30000);
    EXPECT_EQ(journalCount("requestRestart()"), 1u);

    // Accepted: the check of the accepted connection does nothing; and one
    // left from a link that has stopped does not start it again.
    params.values["HeartbeatTimeoutInMs"] = "1000000";
    journal->clear();
    connect();
    receive(R"({"Type":"DeviceTokenAccepted"})");
    // With a heartbeat timeout of 1 000 000 ms, a minute of silence is no reason to reconnect, so
    // a restart here could only come from the authentication check.
    advance(60000);
    connection->reportDisconnected(false);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    connect();
    connection->reportDisconnected(false);
    advance(60000);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
}

TEST_F(SessionControllerTest, AfterAcceptanceHeartbeatsGoEveryPeriodAndASilentBackendIsReconnected) {
    connect();
    receive(R"({"Type":"DeviceTokenAccepted"})");
    // Removes the device report sent on connecting, so the lists below hold only what follows the
    // acceptance.
    connection->clearRecords();
    // No period is set in the parameters, so this shows the default of 3 000 ms: nothing at 2 990,
    // the first heartbeat at 3 000.
    advance(2990);
    EXPECT_THAT(sentTypes(), IsEmpty());
    advance(10);
    EXPECT_THAT(sentTypes(), ElementsAre("Heartbeat"));
    // The check at 18 000 ms finds 18 s of silence, the one at 21 000 ms more
    // than 20 s: it reconnects, and checking ends.
    advance(15000);
    EXPECT_EQ(sentCount("Heartbeat"), 6u);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    advance(3000);
    // The check that finds the timeout still sends its heartbeat, so the seventh goes out at 21
    // 000 ms together with the restart.
    EXPECT_EQ(sentCount("Heartbeat"), 7u);
    EXPECT_EQ(journalCount("requestRestart()"), 1u);
    // Ten more periods bring no heartbeat and no second warning, because the link has not been
    // accepted again.
    advance(30000);
    EXPECT_EQ(sentCount("Heartbeat"), 7u);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Warning, "heartbeat timeout"), 1u);
}

TEST_F(SessionControllerTest, TheBackendsHeartbeatsKeepTheLinkAndThePeriodsComeFromTheParameters) {
    params.values["HeartbeatPeriodInMs"] = "1000";
    params.values["HeartbeatTimeoutInMs"] = "5000";
    connect();
    receive(R"({"Type":"DeviceTokenAccepted"})");
    connection->clearRecords();
    // Thirty seconds are six times the timeout, so the link survives only if each received
    // heartbeat starts the silence anew.
    for (int second = 0; second < 30; ++second) {
        advance(1000);
        receive(R"({"Type":"Heartbeat"})");
    }
    EXPECT_EQ(sentCount("Heartbeat"), 30u);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    // The last heartbeat came at 30 000 ms, so the fifth check after it finds exactly 5 000 ms of
    // silence. Reaching the timeout is enough; it need not be exceeded.
    advance(5000);
    EXPECT_EQ(journalCount("requestRestart()"), 1u);
}

// Acceptances come at 0, 1 000 and 1 500 ms. If each started its own series of checks, the 15
// seconds measured below would hold fifteen heartbeats instead of five.
TEST_F(SessionControllerTest, RepeatedAcceptancesKeepOneHeartbeatPerPeriod) {
    connect();
    receive(R"({"Type":"CompanyTokenAccepted","DeviceToken":"device-secret"})");
    advance(1000);
    receive(R"({"Type":"DeviceTokenAccepted"})");
    // A fast reconnect, accepted again within one period.
    connection->reportDisconnected(true);
    connect();
    advance(500);
    receive(R"({"Type":"DeviceTokenAccepted"})");
    connection->clearRecords();
    for (int period = 0; period < 5; ++period) {
        advance(3000);
        receive(R"({"Type":"Heartbeat"})");
    }
    EXPECT_EQ(sentCount("Heartbeat"), 5u);
}

TEST_F(SessionControllerTest, TokensArePersistedPresentedAndNeverRecorded) {
    connect();
    // The backend answers the company token with a device token, which is stored and put into the
    // header at once, without a restart.
    receive(R"({"Type":"CompanyTokenAccepted","DeviceToken":"device-secret"})");
    EXPECT_EQ(params.values["DeviceToken"], "device-secret");
    EXPECT_EQ(presentedToken(), "device-secret");
    EXPECT_EQ(journalCount("sessionEstablished()"), 1u);

    // The device token's acceptance leaves the header as it was.
    const std::size_t headers = journalCount("clearConnectionHeader()");
    receive(R"({"Type":"DeviceTokenAccepted"})");
    EXPECT_EQ(journalCount("clearConnectionHeader()"), headers);
    // Each acceptance tells the connection that the session is established, the repeated one too.
    EXPECT_EQ(journalCount("sessionEstablished()"), 2u);

    // A new token reconnects, also when it is the same.
    for (const char* token : {"device-secret-2", "device-secret-2"}) {
        receive(std::string(R"({"Type":"UpdateDeviceToken","Token":")") + token + "\"}");
        EXPECT_EQ(params.values["DeviceToken"], token);
        EXPECT_EQ(presentedToken(), token);
    }
    // Both restarts come from the two token updates; neither acceptance asked for one.
    EXPECT_EQ(journalCount("requestRestart()"), 2u);
    // A connection request is recorded after the company token's acceptance and after each update,
    // but not after the device token's acceptance, which matches the unchanged header.
    EXPECT_THAT(tags(), ElementsAre("unattended-connection-request", "unattended-company-token-accepted",
                                    "unattended-state-idle", "unattended-connection-request",
                                    "unattended-device-token-accepted", "unattended-state-idle",
                                    "unattended-update-device-token", "unattended-connection-request",
                                    "unattended-update-device-token", "unattended-connection-request"));
    for (const auto& record : metrics->records) {
        const std::string text = record.toMessage();
        // The company token and both device tokens contain "secret", so one search covers them
        // all.
        EXPECT_THAT(text, Not(HasSubstr("secret"))) << text;
    }
    // The header stays in the record with its value masked, so a reader can still see that one was
    // presented.
    EXPECT_EQ(std::get<std::string>(lastRecord("unattended-connection-request")->values.at("connectionHeader")),
              "***");
}

TEST_F(SessionControllerTest, ANewDeviceNameIsKeptAndReported) {
    connect();
    receive(R"({"Type":"SetDeviceName","DeviceName":"Reception Mac"})");
    EXPECT_EQ(params.values["DeviceName"], "Reception Mac");
    // A message without a name empties the stored one and is reported like any other change.
    receive(R"({"Type":"SetDeviceName"})");
    EXPECT_EQ(params.values["DeviceName"], "");
    // One report comes from connecting and one from each of the two name messages.
    EXPECT_THAT(sentTypes(), ElementsAre("DeviceUpdate", "DeviceUpdate", "DeviceUpdate"));
}

// One controller goes through idle, running and taken over in turn, so the counts of fetches,
// starts and errors build up from step to step and depend on the order.
TEST_F(SessionControllerTest, SessionRequestsTakeTheAppletOrTheEmbeddedPathOrAreRefused) {
    const std::string refusal =
        "Session start is rejected because, another session is currently running. Error: "
        "RejectedConnectionRequestOtherSessionIsInProgress InstallationId: inst0001 Ongoing sessionId: 4711";
    // The id only fills in the refusal text: the first request below is served although it is set.
    params.values["SessionId"] = "4711";
    connect();
    // Left without its closing brace, so a case can add a Forced member or just close the object.
    const std::string request =
        R"({"Type":"DownloadApplet","DownloadUrl":"https://d/complete","GetBinariesUrl":"https://d/bin",)"
        R"("GetParamsUrl":"https://d/params","Version":"1.2")";

    // Idle without the permissions: the applet.
    receive(request + "}");
    ASSERT_EQ(applets->starts.size(), 1u);
    EXPECT_EQ(applets->starts[0].paramsUrl, "https://d/params");
    EXPECT_EQ(applets->starts[0].version, "1.2");
    EXPECT_THAT(delegate.calls, IsEmpty());

    // Idle with them: the parameters, then the session, only once written.
    controller->allPermissionsAreGranted();
    receive(request + "}");
    EXPECT_THAT(applets->paramsFetches, ElementsAre("https://d/params"));
    // A failed fetch starts no session and must also release the request, or the next ones would
    // be refused as a second session.
    applets->completeParams(false);
    EXPECT_THAT(delegate.calls, IsEmpty());
    // Without a parameter address nothing starts.
    receive(R"({"Type":"DownloadApplet","DownloadUrl":"https://d/complete"})");
    // With the permissions granted there is no falling back to the applet: no fetch begins, and
    // the count of applet starts at the end is still one.
    EXPECT_EQ(applets->paramsFetches.size(), 1u);
    receive(request + "}");
    applets->completeParams(true);
    EXPECT_THAT(delegate.calls, ElementsAre("startRemoteSession()"));

    // Running, not forced (absent, null, 0, not a number): refused.
    controller->rcSessionStarted();
    for (const char* forced : {"", R"(,"Forced":null)", R"(,"Forced":"0")", R"(,"Forced":"abc")"}) {
        receive(request + forced + "}");
        // The refusal carries the installation id and the running session's id from the
        // parameters, so the whole text is compared.
        EXPECT_EQ(lastError(), refusal) << forced;
    }
    EXPECT_EQ(sentCount("UnattendedError"), 4u);
    EXPECT_EQ(std::get<std::string>(lastRecord("unattended-session-failed")->values.at("message")),
              "another session is running");

    // Forced: the running session is asked to stop; the request starts when
    // it has ended.
    receive(R"({"Type":"DownloadApplet","DownloadUrl":"https://d/complete","GetParamsUrl":"https://d/forced",)"
            R"("Forced":"1"})");
    EXPECT_EQ(delegate.calls.back(), "stopRemoteSession(ForcedSessionTakeover)");
    // Still the two fetches from the idle phase: the forced request is only kept until the running
    // session has ended.
    EXPECT_EQ(applets->paramsFetches.size(), 2u);
    controller->rcSessionEnded();
    EXPECT_EQ(applets->paramsFetches.back(), "https://d/forced");
    applets->completeParams(true);
    // Once started, a later end starts it no more.
    controller->rcSessionStarted();
    controller->rcSessionEnded();
    // The kept request was used up by the first end. If it stayed, each later end would start the
    // same session again.
    EXPECT_EQ(applets->paramsFetches.size(), 3u);

    // Forced without a parameter address: nothing starts after the end.
    controller->rcSessionStarted();
    receive(R"({"Type":"DownloadApplet","DownloadUrl":"https://d/complete","Forced":"12abc"})");
    EXPECT_EQ(delegate.calls.back(), "stopRemoteSession(ForcedSessionTakeover)");
    controller->rcSessionEnded();
    // The session is stopped although the request can't be started, so afterwards nothing runs and
    // the count stays at three.
    EXPECT_EQ(applets->paramsFetches.size(), 3u);
    EXPECT_EQ(applets->starts.size(), 1u);

    std::vector<std::int32_t> inSession;
    for (const auto& record : metrics->records) {
        if (record.tag == "unattended-session-requested") {
            inSession.push_back(std::get<std::int32_t>(record.values.at("inRcSession")));
        }
    }
    // Four requests came while idle and six while running: the four refused and the two forced
    // ones.
    EXPECT_THAT(inSession, ElementsAre(0, 0, 0, 0, 1, 1, 1, 1, 1, 1));
    const auto all = tags();
    EXPECT_EQ(std::count(all.begin(), all.end(), "unattended-session-forced-takeover"), 2);
    // One for each of the three calls of rcSessionStarted.
    EXPECT_EQ(std::count(all.begin(), all.end(), "unattended-state-insession"), 3);
}

// A session inside the daemon is one request from its parameters' fetch to
// its start: a second request meanwhile would write over its parameter file,
// so it is refused as during the session, and a forced one takes over a
// session that never started.
TEST_F(SessionControllerTest, OneSessionRequestAtATime) {
    connect();
    controller->allPermissionsAreGranted();
    // The forced part is inserted after the closing quote of the address and brings its own comma,
    // so leaving it out still gives valid JSON.
    const auto request = [](const std::string& params, const std::string& forced = "") {
        return R"({"Type":"DownloadApplet","DownloadUrl":"https://d/complete","GetParamsUrl":"https://d/)" + params +
               "\"" + forced + "}";
    };
    receive(request("first"));
    receive(request("second"));
    // The first fetch has not been answered, so the second request must not begin one of its own
    // and is refused.
    EXPECT_THAT(applets->paramsFetches, ElementsAre("https://d/first"));
    EXPECT_EQ(sentCount("UnattendedError"), 1u);
    applets->completeParams(true);
    EXPECT_THAT(delegate.calls, ElementsAre("startRemoteSession()"));
    // Handed to the daemon, not yet started: still one at a time; a forced
    // request stops it.
    receive(request("third"));
    EXPECT_EQ(sentCount("UnattendedError"), 2u);
    receive(request("forced", R"(,"Forced":"1")"));
    EXPECT_EQ(delegate.calls.back(), "stopRemoteSession(ForcedSessionTakeover)");
    // The end arrives without a start before it. It still has to release the kept request, or a
    // session that failed early would block the takeover.
    controller->rcSessionEnded();
    EXPECT_EQ(applets->paramsFetches.back(), "https://d/forced");

    // A forced request while the parameters are on their way: they are
    // dropped, and the forced request's are fetched instead.
    receive(request("taken-over", R"(,"Forced":"1")"));
    EXPECT_EQ(delegate.calls.size(), 2u) << "nothing runs that could be stopped";
    // Answers the fetch that was dropped. Its success must be ignored, or the older request would
    // start a session with parameters nobody waits for.
    applets->completeParams(true);
    EXPECT_EQ(delegate.calls.size(), 2u) << "the dropped parameters start no session";
    EXPECT_EQ(applets->paramsFetches.back(), "https://d/taken-over");
    // A join by PIN code waits for no session either.
    fromAgent(IpcMessage::ToString(messages::CustomerJoinSessionRequest{"123456"}));
    EXPECT_THAT(calls->pinCodes, IsEmpty());
    // The join is refused here, before the backend is asked about the PIN code, and counts as the
    // third error after "second" and "third".
    EXPECT_EQ(sentCount("UnattendedError"), 3u);
    applets->completeParams(true);
    EXPECT_EQ(delegate.calls.back(), "startRemoteSession()");
    controller->rcSessionStarted();
    receive(request("later"));
    EXPECT_EQ(sentCount("UnattendedError"), 4u);
    // The fetches are "first", "forced" and "taken-over"; the four refused requests reached none.
    EXPECT_EQ(applets->paramsFetches.size(), 3u);
}

TEST_F(SessionControllerTest, AJoinByPinCodeGoesToTheBackendUnlessASessionRuns) {
    connect();
    const std::string join = IpcMessage::ToString(messages::CustomerJoinSessionRequest{"123456"});
    // The same message from another role is ignored, so no PIN code is looked up.
    fromAgent(join, helper::ApplicationType::Unattended);
    EXPECT_THAT(calls->pinCodes, IsEmpty());
    fromAgent(join);
    ASSERT_THAT(calls->pinCodes, ElementsAre("123456"));
    DownloadApplet applet;
    applet.DownloadUrl = "https://d/complete";
    // The answers are kept in the order of the requests. This one reports failure, so the applet
    // given with it must not be used.
    calls->appletAnswers[0](false, applet);
    EXPECT_THAT(applets->starts, IsEmpty());
    fromAgent(join);
    calls->appletAnswers[1](true, applet);
    // The permissions were not granted in this test, so the answer leads to the applet, for which
    // the download address is enough.
    ASSERT_EQ(applets->starts.size(), 1u);
    EXPECT_EQ(applets->starts[0].downloadUrl, "https://d/complete");

    // During a session its parameter file is its resume file: refused.
    controller->rcSessionStarted();
    fromAgent(join);
    EXPECT_EQ(calls->pinCodes.size(), 2u);
    EXPECT_THAT(lastError(), HasSubstr("Session start is rejected because, another session is currently running."));
}

// Three of the nine values stop the controller, each with its own reason. The others must leave
// the link alone but are handled all the same.
TEST_F(SessionControllerTest, LogonChangesStopForTheirReasonOrNotAtAll) {
    using Change = common::events::LogonSessionChangeType;
    const struct {
        int state;
        const char* stop;
    } cases[] = {
        {0, nullptr}, {1, nullptr}, {2, nullptr}, {3, "SignedOut"}, {4, "SystemShutdown"}, {5, "SessionChange"},
        {6, nullptr}, {7, nullptr}, {9, nullptr},
    };
    for (const auto& c : cases) {
        // The order matters: the old controller goes first so it doesn't hear the neutral change,
        // which must be posted before build() or the new one would be given the change of the
        // previous case, such as SignedOut after case 3.
        controller.reset();
        forgetLogonChanges();
        journal->clear();
        build();
        common::events::IEventBus::instance().post(
            std::make_shared<common::events::LogonSessionChangeEvent>(static_cast<Change>(c.state)));
        // The number is stored for each change, also for those that stop nothing.
        EXPECT_EQ(params.values["LogonSessionChangeEvent"], std::to_string(c.state));
        // The delegate hears of the end when the link has gone down, with the reason of the stop
        // or "None" if nothing had stopped it.
        connection->reportDisconnected(false);
        EXPECT_EQ(journalCount("requestStop()"), c.stop != nullptr ? 1u : 0u) << c.state;
        EXPECT_EQ(delegate.calls.back(),
                  std::string("onSessionControllerDone(") + (c.stop != nullptr ? c.stop : "None") + ")")
            << c.state;
    }
    capture.stop();
    // One of the nine values is reported as unknown; a second such line would mean that a known
    // change had lost its handling.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Info,
                                       "handleSessionChangeEvent: Unknown"),
              1u);
}

TEST_F(SessionControllerTest, AnEventPostedBeforeTheControllerIsActedOnAtItsConstruction) {
    controller.reset();
    // Posted while no controller exists, so it can only arrive through the replay to the new
    // subscriber.
    common::events::IEventBus::instance().post(
        std::make_shared<common::events::LogonSessionChangeEvent>(common::events::LogonSessionChangeType::SignedOut));
    journal->clear();
    build();
    // Building is enough: the stop needs neither startSession nor a connection.
    EXPECT_EQ(journalCount("requestStop()"), 1u);
}

// The stops come from the backend, from a direct call and from the agent. Later ones must neither
// request a second stop nor replace the reason, which is reported only after the link is down.
TEST_F(SessionControllerTest, TheFirstStopWins) {
    connect();
    receive(R"({"Type":"UninstallYourself"})");
    controller->stopSession(StopType::SignedOut);
    fromAgent(IpcMessage::ToString(messages::CustomerUninstallRequest{}));
    EXPECT_EQ(journalCount("requestStop()"), 1u);
    connection->reportDisconnected(false);
    EXPECT_THAT(delegate.calls, ElementsAre("onSessionControllerDone(UninstallRequest)"));
    EXPECT_EQ(std::get<std::string>(lastRecord("unattended-disconnected")->values.at("stopReason")),
              "UninstallRequest");
    // The agent's uninstall still tells the backend first.
    EXPECT_EQ(sentCount("UninstallRequested"), 1u);
}

TEST_F(SessionControllerTest, TheAgentsProxyCredentialsRestartTheLinkAndAnEmptyFieldEndsTheDaemon) {
    // The connection asks for credentials, and the controller passes the question on to the UI
    // agent as an IPC message naming the proxy.
    connection->requestProxyCredentials("proxy.test:3128");
    ASSERT_EQ(userInterface->sent.size(), 1u);
    const auto request = IpcMessage::FromString(userInterface->sent[0]);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(std::get<messages::ProxyPasswordRequest>(request->message).description, "proxy.test:3128");

    const auto answer = [](const wchar_t* user, const wchar_t* password, bool cancelled) {
        return IpcMessage::ToString(messages::ProxyPasswordResponse{"", user, password, cancelled});
    };
    // Another role's answer changes nothing.
    fromAgent(answer(L"alice", L"pw", false), helper::ApplicationType::Attended);
    EXPECT_EQ(journalCount("requestRestart()"), 0u);
    // The cancelled flag is set but both fields are filled, and the credentials are used: the
    // empty field decides, not the flag.
    fromAgent(answer(L"alice", L"pw", true));
    EXPECT_EQ(journalCount("setProxyUserPass(alice, pw)"), 1u);
    EXPECT_EQ(journalCount("requestRestart()"), 1u);
    EXPECT_EQ(journalCount("requestStop()"), 0u);

    // The reverse case: the flag is not set, but the empty password ends the daemon with the
    // reason for a cancelled proxy login.
    fromAgent(answer(L"alice", L"", false));
    EXPECT_EQ(journalCount("requestStop()"), 1u);
    connection->reportDisconnected(false);
    EXPECT_EQ(delegate.calls.back(), "onSessionControllerDone(CustomerCancelledProxyAuthentication)");
}

TEST_F(SessionControllerTest, FatalErrorsGoToTheBackend) {
    connect();
    // The text is passed on unchanged as the Message of an UnattendedError.
    controller->onFatalErrorOccured("EventBlockSenderFailed");
    EXPECT_EQ(lastError(), "EventBlockSenderFailed");
}

}  // namespace
}  // namespace quillon::unattended
