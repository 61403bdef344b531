#include "SessionControllerFixture.h"

#include "service/session/protocol/MessageComposer.h"

#include "common/events/IEventBus.h"
#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"

#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {
namespace {

using Level = common::ILogger::Level;
using Names = std::vector<std::string>;
using Change = common::events::LogonSessionChangeType;
using EndReason = sessionevents::EndReason;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace composer = quillon::service::messagecomposer;
namespace ipcmessages = interprocess::ipcmessages;

// Matches whole strings, so a log line or journal entry with additional text is not counted. The
// cast makes the signed result of std::count comparable with the unsigned literals in the checks.
std::size_t count(const Names& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Adds control over the logon change that the bus retains, which would otherwise leak from one
// controller into the next.
class SessionStopTest : public SessionControllerTest {
protected:
    // This destructor runs before the base fixture's members are destroyed, so a controller still
    // alive at this point can handle the post.
    ~SessionStopTest() override {
        // The bus keeps the last logon change for its next subscriber; one
        // that changes nothing is left for the tests after this one.
        post(Change::ShutdownCancelled);
    }

    // A controller that sees no logon change of an earlier one: the bus
    // would hand the last one to its constructor.
    void createFresh() {
        // Must precede create(): it replaces the retained change, for example a SignedOut from an
        // earlier round that would otherwise stop the new controller at once.
        post(Change::ShutdownCancelled);
        create();
        // The constructor has just recorded the ShutdownCancelled it was handed; without this the
        // exact comparisons of logonChanges would see one entry too many.
        params.logonChanges.clear();
    }

    // Delivery happens inside this call, so it returns after the controller's handler has run,
    // including any wait that handler makes.
    static void post(Change change) {
        common::events::IEventBus::instance().post(std::make_shared<common::events::LogonSessionChangeEvent>(change));
    }

};

TEST_F(SessionStopTest, EveryStopReasonSendsItsFinalMessageOnceAndEndsWithTheConnection) {
    struct Case {
        // Held as a number and cast at the call, which ties each value to the name that the client
        // and the metric report.
        int reason;
        const char* name;
        // An empty optional means that the stop sends nothing and goes straight to stopping the
        // connection.
        std::optional<composer::Message> finalMessage;
    };
    // Twelve of the sixteen reasons have a final message. The four without one are 3, 7, 9 and 12.
    const std::vector<Case> cases = {
        {0, "None", composer::ComposeCustomerSessionEnd("S-1")},
        {1, "Normal", composer::ComposeCustomerSessionEnd("S-1")},
        {2, "InitFailed", composer::ComposeCustomerSessionEnd("S-1")},
        {3, "RcFailed", std::nullopt},
        {4, "CustomerReboot", composer::ComposeReportCustomerRebooting("S-1")},
        {5, "AgentRebootRequest", composer::ComposeReportCustomerRebooting("S-1")},
        {6, "CustomerClose", composer::ComposeCustomerSessionEnd("S-1")},
        {7, "CustomerCancelledProxyAuthentication", std::nullopt},
        {8, "TechnicianClose", composer::ComposeCustomerSessionEnd("S-1")},
        {9, "RestartAsService", std::nullopt},
        {10, "TestSessionRestart", composer::ComposeCustomerSessionEnd("S-1")},
        {11, "ForcedSessionTakeover", composer::ComposeForcedSessionTakeoverMessage()},
        {12, "SessionChange", std::nullopt},
        {13, "SignOut", composer::ComposeLoginScreenEvent(3)},
        {14, "ProcessCheckerInitiatedStop", composer::ComposeCustomerSessionEnd("S-1")},
        {20, "Unknown", composer::ComposeCustomerSessionEnd("S-1")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        createFresh();
        connect();
        pickUp();
        // The acceptance gets the session's periodic work going, so the later check that
        // heartbeats have ended has something to detect.
        connection->reportMessage(accepted());
        settle();
        // Drops what the setup sent and reported, so the counts below belong to the stop alone.
        clearRecords();

        controller->stopSession(static_cast<StopReason>(test.reason));
        settle();
        EXPECT_EQ(state(), State::Disconnecting);
        EXPECT_EQ(client.calls, Names{std::string("disconnecting(") + test.name + ")"});
        ASSERT_EQ(metrics->records.size(), 1U);
        EXPECT_EQ(metrics->records[0],
                  common::metrics::Record(common::metrics::Tag::RemoteControlSession::QuitReason,
                                          {{"version", std::string("1.0.0.1")}, {"reason", std::string(test.name)}}));
        // The connection holds a send until completeSends() is called. That opens a gap in which
        // the message has been passed on but not taken, and in it neither the sent flag nor
        // requestStop() may appear.
        if (test.finalMessage) {
            ASSERT_EQ(connection->sent().size(), 1U);
            EXPECT_EQ(connection->sent()[0], *test.finalMessage) << sentNames()[0];
            EXPECT_FALSE(controller->isMessageSentToBackend()) << "not before the connection took it";
            // Stopping the connection here could cut off the message that is still pending.
            EXPECT_EQ(count(journal(), "requestStop()"), 0U);
            // A message the connection refuses ends the stop all the same.
            connection->completeSends(false);
        } else {
            EXPECT_TRUE(connection->sent().empty());
        }
        // Both branches meet here: a refused message and a stop without a message also count as
        // handed over, so a thread waiting for this flag is released.
        EXPECT_TRUE(controller->isMessageSentToBackend());
        EXPECT_EQ(count(journal(), "requestStop()"), 1U);

        // A later stop changes nothing; the heartbeats have ended.
        controller->stopSession(StopReason::CustomerClose);
        // Gives a heartbeat that was still running time to add a second sent message.
        advance(seconds(7));
        EXPECT_EQ(connection->sent().size(), test.finalMessage ? 1U : 0U);
        EXPECT_EQ(metrics->records.size(), 1U);

        // Disconnecting lasts until the connection reports its end; requestStop() alone does not
        // lead to Done.
        connection->reportDisconnected(false);
        settle();
        EXPECT_EQ(state(), State::Done);
        EXPECT_EQ(client.calls.back(), std::string("done(") + test.name + ")");
        controller.reset();
    }
    // The log survives createFresh() and clearRecords(), so the one late stop of each round adds
    // up to sixteen warnings.
    EXPECT_EQ(count(logged(Level::Warning), "drop event 'StopSession' in 'Disconnecting'"), cases.size());
}

// Before the connection is open there is nobody to send a final message to, so requestStop()
// follows at once and no quit reason is recorded in the metrics.
TEST_F(SessionStopTest, AStopWhileConnectingSendsNothingAndEndsWithTheConnection) {
    createFresh();
    // Starting without connect() leaves the controller in Connecting.
    controller->startSession();
    settle();
    clearRecords();

    controller->stopSession(StopReason::CustomerClose);
    settle();
    EXPECT_EQ(state(), State::Disconnecting);
    EXPECT_EQ(journal(), Names{"requestStop()"});
    EXPECT_TRUE(connection->sent().empty());
    EXPECT_TRUE(metrics->records.empty());
    EXPECT_FALSE(controller->isMessageSentToBackend());
    EXPECT_EQ(client.calls, Names{"disconnecting(CustomerClose)"});

    connection->reportDisconnected(false);
    settle();
    EXPECT_EQ(state(), State::Done);
    EXPECT_EQ(client.calls.back(), "done(CustomerClose)");
    // Stays false even in Done, unlike a connected stop that has no final message. Code waiting on
    // this flag therefore also needs the end of the session as a way out.
    EXPECT_FALSE(controller->isMessageSentToBackend());
}

TEST_F(SessionStopTest, AStopWithoutFinalMessageIsMarkedSentBeforeTheConnectionStops) {
    createFresh();
    connect();
    std::vector<bool> sentWhenStopping;
    // Samples the flag from inside requestStop(), since a check after settle() could not tell
    // which of the two came first.
    connection->onRequestStop([this, &sentWhenStopping] {
        sentWhenStopping.push_back(controller->isMessageSentToBackend());
    });
    controller->stopSession(StopReason::RcFailed);
    settle();
    // A single true proves both the order and that requestStop() ran once.
    EXPECT_EQ(sentWhenStopping, std::vector<bool>{true});
    EXPECT_TRUE(connection->sent().empty());
}

TEST_F(SessionStopTest, TheBackendsEndReasonsBecomeStopReasons) {
    struct Case {
        // The state in which the reason arrives, and also the state expected to remain when the
        // reason causes no stop.
        State state;
        EndReason reason;
        const char* reasonName;
        const char* stop;  // null: no stop
    };
    // The last row casts a value that is reported as "Unknown": it is logged, but the session
    // carries on.
    const std::vector<Case> cases = {
        {State::Connected, EndReason::TechnicalHoldTimedOut, "TechnicalHoldTimedOut", "TechnicianClose"},
        {State::PickedUp, EndReason::TechnicianEndedTheSession, "TechnicianEndedTheSession", "TechnicianClose"},
        {State::PickedUp, EndReason::CustomerEndedTheSession, "CustomerEndedTheSession", "CustomerClose"},
        {State::Connected, static_cast<EndReason>(7), "Unknown", nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reasonName);
        createFresh();
        connect();
        if (test.state == State::PickedUp) {
            pickUp();
        }
        connection->reportMessage(ended(test.reason));
        // Moves the clock just far enough for two queued steps. Calling settle() here would run
        // the stop as well and hide that it is queued separately.
        advance(milliseconds(2));  // the message, then its Ended event
        EXPECT_EQ(state(), test.state) << "the stop is an event of its own";
        settle();
        if (test.stop != nullptr) {
            EXPECT_EQ(state(), State::Disconnecting);
            EXPECT_EQ(client.calls, Names{std::string("disconnecting(") + test.stop + ")"});
        } else {
            EXPECT_EQ(state(), test.state);
            EXPECT_TRUE(client.calls.empty());
        }
        controller.reset();
    }
    // Collected over all four rounds, so a count of one means that a single round wrote the line.
    const Names lines = logged(Level::Info);
    EXPECT_EQ(count(lines, "session ended (reason: 'TechnicalHoldTimedOut')"), 1U);
    EXPECT_EQ(count(lines, "session ended (reason: 'Unknown')"), 1U);
}

TEST_F(SessionStopTest, ARejectedConnectionClosesTheUserInterfaceAndEndsAsTheTechniciansClose) {
    createFresh();
    connect();
    connection->reportMessage(rejected());
    settle();
    // An assertion rather than an expectation, because the following lines index the first
    // element.
    ASSERT_EQ(ipc.sent.size(), 1U);
    EXPECT_EQ(ipc.sent[0].role, helper::ApplicationType::AttendedUi);
    EXPECT_TRUE(ipc.sent[0].synchronous);
    EXPECT_EQ(ipc.sent[0].payload, interprocess::IpcMessage::ToString(ipcmessages::QuitRequest{true, false}));
    // The rejection is recorded first; the second record comes from the stop, which adds one of
    // its own in a connected session.
    ASSERT_EQ(metrics->records.size(), 2U);
    EXPECT_EQ(metrics->records[0].tag, common::metrics::Tag::Health::SessionConnectRejected);
    EXPECT_EQ(state(), State::Disconnecting);
    EXPECT_EQ(client.calls, Names{"disconnecting(TechnicianClose)"});
    // The same final message that a direct TechnicianClose stop sends.
    EXPECT_EQ(sentNames(), Names{"CustomerSessionEnd"});
}

// A backend that ends the session, or rejects the connection request,
// often closes the web socket right after: the drop reaches the controller
// before the end does, and the session must still end instead of
// reconnecting.
TEST_F(SessionStopTest, AnEndFollowedAtOnceByTheBackendsCloseStillEndsTheSession) {
    const std::vector<std::pair<Bytes, const char*>> cases = {
        {ended(EndReason::TechnicianEndedTheSession), "ended"},
        {rejected(), "rejected"},
    };
    for (const auto& [message, what] : cases) {
        SCOPED_TRACE(what);
        createFresh();
        connect();
        pickUp();
        // There is no settle() between the message and the drop, so both are waiting when the
        // queue starts. The end takes a further event to become a stop, which lets the drop move
        // the controller to Connecting first.
        connection->reportMessage(message);
        connection->reportDisconnected(true);
        settle();
        EXPECT_EQ(state(), State::Disconnecting);
        EXPECT_EQ(count(journal(), "requestStop()"), 1U);
        // The extra parentheses stop the macro from splitting the braced list at its comma. The
        // first entry shows that reconnecting had begun before the stop overtook it.
        EXPECT_EQ(client.calls, (Names{"connecting(true)", "disconnecting(TechnicianClose)"}));
        connection->reportDisconnected(false);
        settle();
        EXPECT_EQ(state(), State::Done);
        controller.reset();
    }
}

// The backend's acceptance of the announcement can still arrive after the
// stop was decided; the checks of a session that is ending stay off.
TEST_F(SessionStopTest, AnAcceptanceAfterTheStopStartsNoChecks) {
    createFresh();
    connect();
    // Both this stop and the acceptance after it are queued before either is handled, so the
    // acceptance meets a session that is already ending.
    controller->stopSession(StopReason::CustomerClose);
    connection->reportMessage(accepted());
    settle();
    ASSERT_EQ(state(), State::Disconnecting);
    connection->reportDisconnected(false);
    settle();
    ASSERT_EQ(state(), State::Done);
    // Removes the final message of the stop, so anything recorded from here on comes from a timer
    // that should not be running.
    clearRecords();

    advance(seconds(30));
    EXPECT_TRUE(remoteControl->messages.empty()) << "no input-fail checks after the session";
    EXPECT_TRUE(connection->sent().empty());
    // A heartbeat task left running after Done would send nothing, but its event would be dropped
    // with a warning. The search matches the start of the line because the text goes on with the
    // state's name.
    const Names warnings = logged(Level::Warning);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) { return line.rfind("drop event 'SendHeartbeat'", 0) == 0; }),
              0)
        << "no heartbeat task after the session";
}

// Lock, unlock and sign-in go to the backend at once, from the posting
// thread and in any state; a connection that is not open refuses them.
TEST_F(SessionStopTest, LogonChangesThatDoNotEndTheSession) {
    struct Case {
        Change change;
        bool serviceMode;
        bool sessionFromUA;
        Names sent;
    };
    // ChangeSession is harmless here because service mode is off, and SignedOut and EndSession
    // because sessionFromUA is on; other tests cover these changes ending the session.
    const std::vector<Case> cases = {
        {Change::Locked, false, false, {"LoginScreenEvent(0)"}},
        {Change::Unlocked, false, false, {"LoginScreenEvent(1)"}},
        {Change::SignedIn, false, false, {"LoginScreenEvent(3)"}},
        {Change::ChangeSession, false, false, {}},
        {Change::SignedOut, false, true, {}},
        {Change::EndSession, false, true, {}},
        {Change::PrepareToShutdown, false, false, {}},
        {Change::ShutdownCancelled, false, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(common::events::toString(test.change));
        // Set before createFresh(), so the values are in place when the controller is constructed.
        params.serviceMode = test.serviceMode;
        params.sessionFromUA = test.sessionFromUA;
        createFresh();
        controller->startSession();
        settle();
        clearRecords();

        post(test.change);
        // Checked before settle(), so the message must have gone out during post(). The connection
        // is not open yet, but the attempt is still recorded.
        EXPECT_EQ(sentNames(), test.sent) << "sent at once";
        // The raw value is recorded for each row, including those that send nothing.
        EXPECT_EQ(params.logonChanges, std::vector<std::uint32_t>{static_cast<std::uint32_t>(test.change)});
        settle();
        EXPECT_EQ(state(), State::Connecting);
        EXPECT_EQ(count(journal(), "requestStop()"), 0U);
        controller.reset();
    }
}

TEST_F(SessionStopTest, ASessionChangeInServiceModeEndsTheSessionWithoutWaiting) {
    params.serviceMode = true;
    createFresh();
    connect();
    post(Change::ChangeSession);
    settle();
    EXPECT_EQ(state(), State::Disconnecting);
    EXPECT_EQ(client.calls, Names{"disconnecting(SessionChange)"});
    EXPECT_TRUE(connection->sent().empty());
    // A SessionChange stop has no final message, so the flag is set without waiting for the
    // connection to take anything.
    EXPECT_TRUE(controller->isMessageSentToBackend());
}

// A sign-out or the end of the console session holds the posting thread,
// running the scheduler's tasks, until the final message is out.
TEST_F(SessionStopTest, ASignOutOrEndOfTheConsoleSessionWaitsForTheFinalMessage) {
    struct Case {
        Change change;
        composer::Message finalMessage;
        const char* stop;
    };
    const std::vector<Case> cases = {
        {Change::SignedOut, composer::ComposeLoginScreenEvent(3), "disconnecting(SignOut)"},
        {Change::EndSession, composer::ComposeReportCustomerRebooting("S-1"), "disconnecting(CustomerReboot)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(common::events::toString(test.change));
        createFresh();
        connect();
        pickUp();
        // The test cannot call completeSends() while post() is blocking it. With the connection on
        // the test queue, the tasks run by the wait complete the send.
        connection->runOn(*testQueue);
        {
            // Scoped to the post alone, so that a wait which never returns is caught here and the
            // checks below are not timed.
            const testsupport::Watchdog watchdog(seconds(20), "the logon change's wait");
            post(test.change);
        }
        EXPECT_TRUE(controller->isMessageSentToBackend()) << "returned only once the message was out";
        EXPECT_EQ(connection->sent(), std::vector<Bytes>{test.finalMessage});
        // Looks at the first call only, since the wait may already have run later steps of the
        // stop.
        EXPECT_EQ(client.calls.front(), test.stop);
        controller.reset();
    }
}

// After a stop decided while connecting no final message ever goes out; the
// wait ends with the session, or at its limit.
TEST_F(SessionStopTest, AfterAStopWhileConnectingASignOutWaitsOnlyForTheEndOfTheSession) {
    // The first round ends the session during the wait; in the second the connection stays silent
    // and the wait has to run out.
    for (const bool connectionReports : {true, false}) {
        SCOPED_TRACE(connectionReports);
        createFresh();
        controller->startSession();
        settle();
        controller->stopSession(StopReason::CustomerClose);
        settle();
        ASSERT_EQ(state(), State::Disconnecting);
        if (connectionReports) {
            // Queued before the post, because the wait itself must run this task; it then brings
            // the session to Done while post() is still blocked.
            testQueue->push([this](bool&, common::ITaskQueue::TaskId) { connection->reportDisconnected(false); }, 500);
        }
        // Measured on the manual clock, which the wait moves forward, so the result does not
        // depend on how fast the machine is.
        const auto before = scheduler->manualClock().now();
        {
            const testsupport::Watchdog watchdog(seconds(20), "the logon change's wait");
            post(Change::SignedOut);
        }
        const auto waited = scheduler->manualClock().now() - before;
        if (connectionReports) {
            EXPECT_EQ(state(), State::Done);
            EXPECT_LT(waited, seconds(1));
        } else {
            EXPECT_EQ(state(), State::Disconnecting);
            // The wait may not give up early, and the upper bound below allows one second beyond
            // the limit.
            EXPECT_GE(waited, quillon::service::SessionController::kFinalMessageWaitLimit);
            EXPECT_LT(waited, quillon::service::SessionController::kFinalMessageWaitLimit + seconds(1));
        }
        EXPECT_FALSE(controller->isMessageSentToBackend());
        controller.reset();
    }
    // Of the two rounds only the one that reached the limit warns; a wait ended by the session
    // finishing is not reported.
    EXPECT_EQ(count(logged(Level::Warning), "final message of the stop not handed to the backend in time"), 1U);
}

TEST_F(SessionStopTest, ALogonChangePostedBeforeTheControllerExistedIsHandledAtConstruction) {
    createFresh();
    post(Change::Locked);
    // The first controller has already handled the change. The bus still holds it afterwards,
    // which is what the next controller receives.
    controller.reset();
    params.logonChanges.clear();

    // Not createFresh(), which would replace the retained Locked with a neutral change.
    create();
    // No settle() comes first, so the message is sent while the constructor runs.
    EXPECT_EQ(sentNames(), Names{"LoginScreenEvent(0)"});
    EXPECT_EQ(params.logonChanges, std::vector<std::uint32_t>{0});
}

// The user's answer to the installation question changes what only the
// controller's queue touches, so it runs there, not on the caller's thread.
TEST_F(SessionStopTest, TheAnswerToTheInstallQuestionRunsOnTheControllersQueue) {
    // These two values end up in the installer's arguments: "-Channel 7" gains "
    // -WtsStartingSessionId 3" and then the user name.
    params.wtsSessionId = 3;
    params.wtsUsername = "anna";
    createFresh();
    connect();
    pickUp();
    connection->reportMessage(unattendedInstallRequest("https://download.example/ua.zip", "-Channel 7"));
    settle();
    // The request pauses remote control while the user is asked; nothing is installed until an
    // answer comes.
    EXPECT_EQ(sentNames(), Names{"RcStateChangeEvent(2)"});
    EXPECT_EQ(client.calls, Names{"pauseRc"});
    ASSERT_EQ(ipc.sent.size(), 1U);
    EXPECT_EQ(ipc.sent[0].payload, interprocess::IpcMessage::ToString(ipcmessages::UnattendedPermissionRequest{}));
    clearRecords();

    // Uses a real second thread and joins it before checking, so reading the records does not race
    // with the call.
    std::thread ui([this] { controller->requestInstallUnattended(false); });
    ui.join();
    EXPECT_TRUE(connection->sent().empty()) << "nothing happens on the caller's thread";
    EXPECT_TRUE(client.calls.empty());
    settle();
    // The pause is lifted before the deployment is reported as started.
    EXPECT_EQ(sentNames(), (Names{"RcStateChangeEvent(0)", "UnattendedDeployMessage(0)"}));
    EXPECT_EQ(client.calls, Names{"resumeRc"});
    ASSERT_EQ(installations.size(), 1U);
    EXPECT_EQ(installations[0].downloadUrl, "https://download.example/ua.zip");
    EXPECT_EQ(installations[0].additionalCmdArgs, "-Channel 7 -WtsStartingSessionId 3 -WtsStartingUsername anna");
    // The installation is only captured, so the test plays the installer and reports success
    // itself; the result goes to the backend without a settle().
    installations[0].callback(true, "installed");
    EXPECT_EQ(sentNames().back(), "UnattendedDeployMessage(1)");
    clearRecords();

    // The request was used up; a declined answer also reports a failed
    // deployment.
    controller->requestInstallUnattended(false);
    // True means the user declined. Both answers yield the same pair of messages, and only the log
    // tells a missing request from a refusal.
    controller->requestInstallUnattended(true);
    settle();
    EXPECT_EQ(sentNames(), (Names{"RcStateChangeEvent(0)", "UnattendedDeployMessage(2)", "RcStateChangeEvent(0)",
                                  "UnattendedDeployMessage(2)"}));
    EXPECT_EQ(installations.size(), 1U);
    EXPECT_EQ(logged(Level::Error), Names{"UnattendedPermissionAnswer: parameters are not saved!"});
    EXPECT_EQ(count(logged(Level::Warning), "UnattendedPermissionAnswer: declined"), 1U);
}

// An installation's result can still come while the controller goes (the
// installer's queue runs its last tasks when it is released) or after.
TEST_F(SessionStopTest, AnInstallationResultAfterTheControllerIsGoneDoesNothing) {
    createFresh();
    connect();
    pickUp();
    connection->reportMessage(unattendedInstallRequest("https://download.example/ua.zip", ""));
    // Queued behind the request without a settle() between them; the queue's order ensures that
    // the parameters are saved before the answer looks for them.
    controller->requestInstallUnattended(false);
    settle();
    ASSERT_EQ(installations.size(), 1U);
    // Detaches the client first, so it is no longer subscribed while the controller is being
    // destroyed.
    controller->unsubscribe(&client);
    controller.reset();
    // The captured callback outlives the controller and must not reach into it. No expectation
    // follows: the test passes if this call returns normally.
    installations[0].callback(false, "download failed");
}

}  // namespace
}  // namespace sessiontest
