// The UI agent's application on virtual time, with a recording IPC
// controller, user interface and launch control: its start in both roles,
// the daemon's messages it hands on, the permissions and a power-off it
// reports, the daemon given up for lost, and its end.
#include "unattended/uiagent/application/UnattendedUiApplication.h"

#include "interprocess/IpcMessage.h"
#include "macos/NotificationCenter.h"
#include "support/FakeLaunchCtl.h"
#include "support/IpcMessageName.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/FakePrivacyPermissions.h"
#include "support/unattended/RecordingUnattendedUiProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

namespace ipc = interprocess::ipcmessages;
using common::ILogger;
using helper::ApplicationType;
using interprocess::IpcMessage;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Journal = std::vector<std::string>;

using testsupport::FakeLaunchCtl;

using testsupport::ipcMessageName;

// Drives the application through a whole life on virtual time: start() builds it from factories
// that note their use in one shared journal, receive() feeds it serialised messages, and settle()
// lets the queued work run. What comes out is read from the journal, the messages kept by the IPC
// controller, the calls kept by the provider, the scheduler's quit count and the captured log. The
// flags for the lock, the IPC start and the agent's removal must be set before start(), because
// the factories read them while the application is at work. A log is stopped before its lines are
// counted.
class UnattendedUiApplicationTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture itself, not the values of its flags, so a test may still
    // change a flag between this constructor and start().
    UnattendedUiApplicationTest() {
        // The application owns the controller; ipc is a plain pointer into it, good only as long
        // as that application lives. startSucceeds is set before the controller is handed over,
        // since the application starts it during init().
        factories.ipcController = [this](const std::string& own, const std::string& prefix, common::ITaskScheduler&) {
            journal.push_back("IpcController " + own + " " + prefix);
            auto controller = std::make_unique<testsupport::RecordingIpcController>();
            controller->startSucceeds = ipcStarts;
            ipc = controller.get();
            return controller;
        };
        // Launch control writes into the same journal as the other factories, so the removal of
        // the agent can be checked for its place in the order as well as for its count.
        factories.launchControl = [this](const std::string& uniqueId) {
            return std::make_unique<FakeLaunchCtl>(uniqueId, journal, unregisterSucceeds);
        };
        // Only the file name goes into the journal, which keeps the directory out of the
        // expectations. The result of lockFree decides whether the start goes on.
        factories.runOnceGuard = [this](const boost::filesystem::path& lockFile) {
            journal.push_back("lock " + lockFile.filename().string());
            return lockFree;
        };
        // One entry is written per file in the map, holding the handler's name, the map's key and
        // the last part of the path. A single file thus gives "crashHandler UnattendedUi
        // unattended.json unattended.json".
        factories.crashHandler = [this](common::IParams&, const std::string& name,
                                        const std::map<std::string, std::string>& files) {
            for (const auto& [file, path] : files) {
                journal.push_back("crashHandler " + name + " " + file + " " +
                                  std::filesystem::path(path).filename().string());
            }
        };
        // Time measured by the application and time moved by advance() come from the same clock;
        // with a separate one the ten-second limits below could not be reached by advancing the
        // scheduler.
        factories.clock = scheduler->sharedClock();
    }
    // The application goes first, while the scheduler, parameters, provider and journal that it
    // was given by reference still exist.
    ~UnattendedUiApplicationTest() override { application.reset(); }

    // Returns what init() returned, so a refused start shows as false. Assigning over an
    // application that is still there would build the new one before ending the old, which is why
    // a test that starts several times resets it in between.
    bool start() {
        application = std::make_unique<UnattendedUiApplication>(
            common::IApplication::Arguments{"KelvoroRemoteSupportUnattended"}, *scheduler, params, &provider, factories);
        return application->init();
    }

    // The message travels as text, so the application's own parsing is part of what is tested. The
    // default sender is the online daemon; a message from another role has to name it.
    void receive(const ipc::Message& message, ApplicationType sender = ApplicationType::Unattended) {
        IpcMessage envelope;
        envelope.message = message;
        ipc->receive(sender, IpcMessage::ToString(envelope));
    }

    // The 100 ms count towards the time limits too: 9.8 s followed by a settle() stands at 9.9 s.
    void settle() { scheduler->advance(100ms); }

    // What went to the daemon, as "sync Name" or "async Name"; the
    // permissions' report only where asked for, since the event bus replays
    // a grant posted before the start.
    std::vector<std::string> sent(bool withPermissions = false) const {
        std::vector<std::string> names;
        for (const auto& message : ipc->sent) {
            // Checked for each message before the filter below, so even a permissions report that
            // is left out of the list must have gone to the peer role.
            EXPECT_EQ(message.role, application->peerRole());
            const std::string name = ipcMessageName(message.payload);
            if (name == "AllPermissionsGranted" && !withPermissions) {
                continue;
            }
            names.push_back((message.synchronous ? "sync " : "async ") + name);
        }
        return names;
    }

    // Declared ahead of the application, so the capture is in place before the start and is still
    // there when the application ends.
    testsupport::LogCapture log{ILogger::Level::Trace};
    std::shared_ptr<testsupport::FakePrivacyPermissions> permissions =
        std::make_shared<testsupport::FakePrivacyPermissions>();
    // Follows the permissions it installs, and precedes the application, which therefore finds the
    // fake in place at its start.
    testsupport::ScopedPrivacyPermissions scopedPermissions{permissions};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The installation id turns up again as the lock file's name, "inst42.lck", and as the prefix
    // given to the IPC controller.
    testsupport::MemoryParams params{{{"InstallationId", "inst42"}}};
    testsupport::RecordingUnattendedUiProvider provider;
    common::uihandler::UiComponentFactories factories;
    Journal journal;
    // Stays null until the factory has run, which lets a test prove that no controller was made.
    testsupport::RecordingIpcController* ipc = nullptr;
    bool lockFree = true;
    bool unregisterSucceeds = true;
    bool ipcStarts = true;
    std::unique_ptr<UnattendedUiApplication> application;
};

// The daemon can never be reached: the agent says why and ends, once.
TEST_F(UnattendedUiApplicationTest, AnIpcThatCannotStartEndsTheAgentAtOnceWithItsReason) {
    ipcStarts = false;
    // The start itself still succeeds: the IPC failure does not make init() return false but ends
    // the agent through a quit, seen after settle().
    ASSERT_TRUE(start());
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "UnregisterAgent"), 1);
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Error,
                                       "IPC cannot start (its message queue is taken or unusable): the service cannot "
                                       "be reached, the user interface gives up"),
              1u);
}

TEST_F(UnattendedUiApplicationTest, TheOfflineParameterChoosesBothRoles) {
    struct Case {
        const char* offline;
        const char* own;
        const char* peer;
    };
    // The order of the cases matters, because a parameter stays set once written: the first case
    // needs "Offline" absent, and its null pointer leaves it so. Absent and "false" must give the
    // same pair of roles.
    for (const Case& c : {Case{nullptr, "UnattendedUi", "Unattended"}, Case{"false", "UnattendedUi", "Unattended"},
                          Case{"true", "CustomerAttendedAppUi", "CustomerAttendedApp"}}) {
        SCOPED_TRACE(c.own);
        journal.clear();
        if (c.offline != nullptr) {
            params.setValue("Offline", c.offline);
        }
        ASSERT_TRUE(start());
        // The exact order is expected: lock, crash handler, then IPC. The crash handler's name
        // stays "UnattendedUi" in both roles; only the IPC role changes.
        EXPECT_THAT(journal, ElementsAre("lock inst42.lck", "crashHandler UnattendedUi unattended.json unattended.json",
                                         std::string("IpcController ") + c.own + " inst42"));
        EXPECT_THAT(ipc->connects, ElementsAre(c.peer));
        EXPECT_EQ(helper::ToString(application->peerRole()), std::string(c.peer));
        // Ends this round's application before the next start() builds another one with the same
        // scheduler and provider.
        application.reset();
    }
}

TEST_F(UnattendedUiApplicationTest, ADaemonNeverReachedIsGivenUpAfterTenSecondsAlsoOffline) {
    params.setValue("Offline", "true");
    ASSERT_TRUE(start());
    // The loss is reported at 9.8 s and settle() brings the time to 9.9 s, still inside the limit.
    // The limit runs from the start here, as no connection was ever made, and the notice does not
    // begin it anew.
    scheduler->advance(10s - 200ms);
    ipc->disconnected("CustomerAttendedApp");
    settle();
    EXPECT_EQ(scheduler->quitCount(), 0);
    // From 9.9 s this leads to 10.2 s plus one check interval, so the watch looks at least once
    // after the limit has passed, wherever its looks fall.
    scheduler->advance(common::uihandler::ServiceWatch::kCheckInterval + 300ms);
    EXPECT_GT(scheduler->quitCount(), 0);
    // The launch agent is the online role's.
    EXPECT_THAT(journal, ElementsAre("lock inst42.lck", "crashHandler UnattendedUi unattended.json unattended.json",
                                     "IpcController CustomerAttendedAppUi inst42", "Create UnattendedUi",
                                     "UnregisterAgent"));
}

TEST_F(UnattendedUiApplicationTest, ASecondAgentOfTheInstallationStopsAtTheLock) {
    lockFree = false;
    EXPECT_FALSE(start());
    // The lock is the sole entry: a refused start ends before the crash handler is installed and
    // before an IPC controller exists.
    EXPECT_THAT(journal, ElementsAre("lock inst42.lck"));
    EXPECT_EQ(ipc, nullptr);
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Warning, "same process already running"), 1u);
}

TEST_F(UnattendedUiApplicationTest, OnlyTheDaemonsReadableMessagesReachTheControllerOneTickLater) {
    ASSERT_TRUE(start());
    receive(ipc::SessionStateChanged{true});
    EXPECT_THAT(provider.calls, Not(Contains("sessionStateChanged true"))) << "never inside the callback";
    settle();
    EXPECT_THAT(provider.calls, Contains("sessionStateChanged true"));
    // Another role's quit, and text that holds no message, do nothing.
    receive(ipc::QuitRequest{true, true}, ApplicationType::Attended);
    ipc->receive(ApplicationType::Unattended, "{\"not\": \"a message\"}");
    ipc->receiveSynchronous(ApplicationType::Unattended, "garbage");
    settle();
    EXPECT_EQ(scheduler->quitCount(), 0);
    // The same synchronous route with a readable quit from the right role does end the agent. This
    // shows that the inputs before it were dropped for their sender or their text, and not because
    // the route was dead.
    ipc->receiveSynchronous(ApplicationType::Unattended, IpcMessage::ToString(IpcMessage{ipc::QuitRequest{}}));
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
}

TEST_F(UnattendedUiApplicationTest, AQuitHandlesTheMessagesAlreadyWaitingThenEndsOnce) {
    ASSERT_TRUE(start());
    // The quit is first in line, yet both state changes behind it must still reach the provider in
    // their order. An application that ended on the spot would lose them.
    receive(ipc::QuitRequest{});
    receive(ipc::SessionStateChanged{true});
    receive(ipc::SessionStateChanged{false});
    settle();
    EXPECT_THAT(provider.calls, ElementsAre("getPermissionRequestDialog", "sessionStateChanged true",
                                            "sessionStateChanged false"));
    EXPECT_GT(scheduler->quitCount(), 0);
    // Three more requests to end and then the destructor follow a quit already carried out; the
    // counts below require that the request and the farewell are each logged once in spite of
    // them.
    application->quit();
    application->closeRequest();
    application->destroy();
    application.reset();
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "quit requested..."), 1u);
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "ui over and out"), 1u);
}

TEST_F(UnattendedUiApplicationTest, PermissionsGrantedAtStartAreSentWithoutAWindow) {
    permissions->setGranted(macos::PrivacyPermission::Accessibility, true);
    permissions->setGranted(macos::PrivacyPermission::ScreenRecording, true);
    // Both grants are in place before the start, so the report is due at once: no time is
    // advanced, and no dialog may be asked for.
    ASSERT_TRUE(start());
    EXPECT_THAT(sent(true), ElementsAre("async AllPermissionsGranted"));
    EXPECT_THAT(provider.calls, IsEmpty());
}

TEST_F(UnattendedUiApplicationTest, MissingPermissionsShowTheWindowAndTheirGrantIsSent) {
    ASSERT_TRUE(start());
    EXPECT_THAT(provider.calls, ElementsAre("getPermissionRequestDialog"));
    ASSERT_TRUE(provider.permissionRequester);
    EXPECT_THAT(sent(true), IsEmpty());
    permissions->setGranted(macos::PrivacyPermission::Accessibility, true);
    permissions->setGranted(macos::PrivacyPermission::ScreenRecording, true);
    // Gives the running permission check virtual time to notice the two grants. The report must
    // then appear once, not once per permission.
    scheduler->advance(5s);
    EXPECT_THAT(sent(true), ElementsAre("async AllPermissionsGranted"));
}

TEST_F(UnattendedUiApplicationTest, APowerOffSendsRebootByUserBeforeWorkQueuedEarlier) {
    ASSERT_TRUE(start());
    std::vector<std::string> order;
    // Notes how many messages had gone out when the provider was called. It is set after start(),
    // so the permission dialog requested there is not in the list.
    provider.observer = [this, &order](const std::string& call) {
        order.push_back(call + " after " + std::to_string(sent().size()) + " sent");
    };
    receive(ipc::SessionStateChanged{true});
    // Posted after the session message was received but before that was handled. "after 1 sent"
    // proves that RebootByUser overtook it; handled in order of arrival, the entry would read
    // "after 0 sent".
    macos::workspaceNotificationCenter().post({"NSWorkspaceWillPowerOffNotification", nullptr, {}});
    settle();
    EXPECT_THAT(sent(), ElementsAre("sync RebootByUser"));
    EXPECT_THAT(order, ElementsAre("sessionStateChanged true after 1 sent"));
}

TEST_F(UnattendedUiApplicationTest, TheUsersAnswersAreSentWithThePinCodeAndPasswordMaskedInTheLog) {
    ASSERT_TRUE(start());
    receive(ipc::ProxyPasswordRequest{"proxy.example:3128", ""});
    settle();
    // The callback exists only once the request has been handled, hence the settle() before it.
    // Its first argument says whether the user cancelled.
    ASSERT_TRUE(provider.proxyCallback);
    provider.proxyCallback(false, L"alice", L"hunter2-secret");
    ASSERT_NE(provider.getDelegate(), nullptr);
    provider.getDelegate()->onViewJoinSession("918273645");
    EXPECT_THAT(sent(), ElementsAre("sync ProxyPasswordResponse", "sync CustomerJoinSessionRequest"));
    // The daemon must get the real values, so the masking may touch the log text but not the
    // payload. The join request was sent last, the proxy answer just before it.
    EXPECT_NE(ipc->sent.back().payload.find("918273645"), std::string::npos);
    EXPECT_NE(ipc->sent[ipc->sent.size() - 2].payload.find("hunter2-secret"), std::string::npos);
    log.stop();
    std::size_t requestLines = 0;
    for (const auto& line : log.sink().lines()) {
        EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("918273645"), std::string::npos) << line;
        // Counting the request lines keeps the two checks above meaningful: they would also pass
        // if nothing had been logged. One line is expected for each of the two sends.
        requestLines += line.find("IPC request queue json") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(requestLines, 2u);
}

TEST_F(UnattendedUiApplicationTest, TheUserInterfaceFollowsTheDaemonsConnectionAndHearsOfAnUnacknowledgedSend) {
    ASSERT_TRUE(start());
    ipc->connected("Unattended");
    ipc->disconnected("Unattended");
    settle();
    ipc->connected("Unattended");
    // Changes the outcome, not the sending: the request is still recorded as sent. No time is
    // advanced from here on, so the second connection and the failed send must both reach the user
    // interface directly.
    ipc->acknowledges = false;
    provider.getDelegate()->onViewJoinSession("918273645");
    EXPECT_THAT(sent(), ElementsAre("sync CustomerJoinSessionRequest"));
    std::vector<std::string> calls;
    // The permission dialog comes from the start without grants and has no part in the sequence
    // checked here.
    for (const auto& call : provider.calls) {
        if (call != "getPermissionRequestDialog") {
            calls.push_back(call);
        }
    }
    EXPECT_THAT(calls, ElementsAre("daemonConnectionChanged true", "daemonConnectionChanged false",
                                   "daemonConnectionChanged true", "showRequestNotDelivered"));
}

TEST_F(UnattendedUiApplicationTest, ALostDaemonIsRetriedForTenSecondsFromTheLossThenTheAgentGoesOnce) {
    unregisterSucceeds = false;
    ASSERT_TRUE(start());
    ipc->connected("Unattended");
    // A minute of good connection must not count: the ten seconds run from the loss, otherwise the
    // agent would give up at once.
    scheduler->advance(1min);
    ipc->disconnected("Unattended");
    settle();
    // The first settle() left 0.1 s since the loss; 9.8 s more make 9.9 s, and the settle() after
    // the second notice brings it to exactly 10 s. The agent must still be running then.
    scheduler->advance(10s - 200ms);
    ipc->disconnected("Unattended");
    settle();
    // One connection attempt from the start and one for each of the two loss notices so far.
    EXPECT_THAT(ipc->connects, ElementsAre("Unattended", "Unattended", "Unattended"));
    EXPECT_EQ(scheduler->quitCount(), 0);
    // A notice at 10 s still retries; the watch gives up at its next look.
    ipc->disconnected("Unattended");
    scheduler->advance(common::uihandler::ServiceWatch::kCheckInterval);
    // "UnregisterAgent" stands here once although the removal fails in this test, so the failure
    // is not followed by another try.
    EXPECT_THAT(journal, ElementsAre("lock inst42.lck", "crashHandler UnattendedUi unattended.json unattended.json",
                                     "IpcController UnattendedUi inst42", "Create UnattendedUi", "UnregisterAgent"));
    EXPECT_GT(scheduler->quitCount(), 0);
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Warning,
                                       "Waiting for service connection timed out, service probably not running anymore"),
              1u);
    // Removing the agent failed; it quits all the same.
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Error, "Could not remove unattended UI agent."), 1u);
}

}  // namespace
}  // namespace quillon::unattended
