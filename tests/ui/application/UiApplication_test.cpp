// The attended user interface's application on virtual time, with a
// recording IPC controller, window layer and launch control: its start, the
// service's messages it acts on, what it sends for the user, the service
// given up for lost, and its end.
#include "ui/application/UiApplication.h"

#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/logging/Logger.h"
#include "interprocess/IpcMessage.h"
#include "macos/NotificationCenter.h"
#include "macos/Pasteboard.h"
#include "support/FakeLaunchCtl.h"
#include "support/IpcMessageName.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/ui/RecordingUiProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::ui {
namespace {

namespace ipc = interprocess::ipcmessages;
using common::ILogger;
using helper::ApplicationType;
using interprocess::IpcMessage;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Journal = std::vector<std::string>;

using testsupport::FakeLaunchCtl;

using testsupport::ipcMessageName;

// Builds the application from recording parts handed over through the factories. Start and removal
// steps land in order in journal, calls on the window in provider.calls, and messages to the
// service in ipc->sent. The factories read lockFree, ipcStarts and unregisterSucceeds when the
// application calls them, so a test changes these before start().
class UiApplicationTest : public ::testing::Test {
protected:
    UiApplicationTest() {
        // A board in memory, so the tests neither read nor overwrite the clipboard of whoever runs
        // them.
        macos::setGeneralPasteboard(macos::IPasteboard::createInMemory());
        factories.ipcController = [this](const std::string& own, const std::string& prefix, common::ITaskScheduler&) {
            journal.push_back("IpcController " + own + " " + prefix);
            auto controller = std::make_unique<testsupport::RecordingIpcController>();
            controller->startSucceeds = ipcStarts;
            // Kept as a plain pointer before ownership goes to the application. It is null until
            // the application asks for its controller, so a test must not touch ipc before a
            // successful start().
            ipc = controller.get();
            return controller;
        };
        factories.launchControl = [this](const std::string& uniqueId) {
            return std::make_unique<FakeLaunchCtl>(uniqueId, journal, unregisterSucceeds);
        };
        factories.runOnceGuard = [this](const boost::filesystem::path& lockFile) {
            journal.push_back("lock " + lockFile.filename().string());
            return lockFree;
        };
        factories.crashHandler = [this](common::IParams&, const std::string& name,
                                        const std::map<std::string, std::string>&) {
            journal.push_back("crashHandler " + name);
        };
        // The application gets the scheduler's clock, so advance() moves its idea of the time
        // together with its queued steps.
        factories.clock = scheduler->sharedClock();
    }
    ~UiApplicationTest() override {
        // The application goes before the board it works with is taken away.
        application.reset();
        macos::setGeneralPasteboard(nullptr);
        // Starting moves the whole process into an appdata folder; without the way back, the next
        // test would start from there.
        std::filesystem::current_path(_workingFolder);
    }

    // Apart from the constructor, so that a test can first change params and the flags. The result
    // is init()'s: false when the lock is held, but true even when the IPC cannot start.
    bool start() {
        application = std::make_unique<UiApplication>(common::IApplication::Arguments{"SolvaneRemoteSupport"},
                                                      *scheduler, params, &provider, factories);
        return application->init();
    }

    template <typename Message>
    void receive(const Message& message, ApplicationType sender = ApplicationType::Attended) {
        // Goes through the same text form as a real message, so reading it back is tested too.
        // Another sender shows that a message from the wrong role is ignored.
        ipc->receive(sender, IpcMessage::ToString(message));
    }

    // Lets the window come and the queued steps run.
    void settle() { scheduler->advance(100ms); }

    // What went to the service but the screen-lock listener's reports, which
    // tell the session's state from the start.
    std::vector<std::string> sent() const {
        std::vector<std::string> payloads;
        for (const auto& message : ipc->sent) {
            // Checked ahead of the filter, so the role and the asynchronous way are required of
            // the screen-lock reports as well.
            EXPECT_EQ(message.role, ApplicationType::Attended);
            EXPECT_FALSE(message.synchronous);
            if (ipcMessageName(message.payload) != "ScreenLockEvent") {
                payloads.push_back(message.payload);
            }
        }
        return payloads;
    }
    std::vector<std::string> sentNames() const {
        std::vector<std::string> names;
        for (const auto& payload : sent()) {
            names.push_back(ipcMessageName(payload));
        }
        return names;
    }

    // Captures from Debug up, because one test counts a Debug line. Tests call stop() before they
    // read the sink.
    testsupport::LogCapture log{ILogger::Level::Debug};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The id returns in what the start asks for: the lock file is ui-inst42.lck and the IPC prefix
    // is inst42.
    testsupport::MemoryParams params{{{"InstallationId", "inst42"}}};
    testsupport::RecordingUiProvider provider;
    common::uihandler::UiComponentFactories factories;
    Journal journal;
    testsupport::RecordingIpcController* ipc = nullptr;
    bool lockFree = true;
    bool unregisterSucceeds = true;
    bool ipcStarts = true;
    std::unique_ptr<UiApplication> application;

private:
    std::filesystem::path _workingFolder = std::filesystem::current_path();
};

TEST_F(UiApplicationTest, StartsInOrderAndConnectsToTheService) {
    ASSERT_TRUE(start());
    // ElementsAre fixes the order as well as the content: the lock is taken first, so nothing else
    // is set up for an instance that may not run.
    EXPECT_THAT(journal, ElementsAre("lock ui-inst42.lck", "crashHandler UiApplication",
                                     "IpcController AttendedUi inst42"));
    EXPECT_THAT(ipc->connects, ElementsAre("Attended"));
    // No Title parameter is set here, so this is the default one.
    EXPECT_THAT(provider.calls, ElementsAre("setTitle Solvane Remote Support"));
    EXPECT_EQ(provider.closer, application.get());
    EXPECT_EQ(std::filesystem::current_path().filename(), "appdata");
}

TEST_F(UiApplicationTest, ASecondInstanceOfTheInstallationStopsAtTheLock) {
    lockFree = false;
    EXPECT_FALSE(start());
    // Only the lock was asked for: init() gave up before the crash handler and the IPC controller,
    // and ipc is still null.
    EXPECT_THAT(journal, ElementsAre("lock ui-inst42.lck"));
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Warning, "same process already running"), 1u);
}

TEST_F(UiApplicationTest, TheTitleAndAPauseFromTheParametersReachTheWindowAtStart) {
    params.setValue("Title", "Help from Tess");
    params.setValue("CustomerPausedScreenSharing", "true");
    ASSERT_TRUE(start());
    // The exact list also shows that enablePauseButton has not been called yet; it takes the
    // connection below.
    EXPECT_THAT(provider.calls, ElementsAre("setTitle Help from Tess", "forcePauseCustomerScreenSharing"));
    // And the pause button comes with the service.
    ipc->connected("Attended");
    EXPECT_THAT(provider.calls, Contains("enablePauseButton"));
}

TEST_F(UiApplicationTest, PermissionsGrantedBeforeTheStartAreToldOnceDuringIt) {
    // The bus keeps an event only for a type someone follows.
    const auto earlier = common::events::IEventBus::instance().subscribe<common::events::AllPermissionsGranted>(
        [](const std::shared_ptr<common::events::AllPermissionsGranted>&) {});
    common::events::IEventBus::instance().post(std::make_shared<common::events::AllPermissionsGranted>());
    ASSERT_TRUE(start());
    // Read without settle(), so the message has to go out within init() itself. The single name
    // rules out a second report of the same event.
    EXPECT_THAT(sentNames(), ElementsAre("AllPermissionsGranted"));
}

TEST_F(UiApplicationTest, TheServicesQuitTurnsSyncOffAndEndsOnceAfterTheQueuedSteps) {
    ASSERT_TRUE(start());
    receive(ipc::EnableClipboardSyncRequest{true});
    settle();
    receive(ipc::SetTextClipboardRequest{"from the technician", false});
    // Another role's quit changes nothing.
    receive(ipc::QuitRequest{true, false}, ApplicationType::Unattended);
    EXPECT_EQ(scheduler->quitCount(), 0);
    // No settle() comes before the checks: the clipboard step is still waiting when this arrives,
    // and the quit itself has to let it run.
    receive(ipc::QuitRequest{false, false});
    // The clipboard step queued before the quit still ran, after sync was
    // already off (which empties the board).
    EXPECT_EQ(macos::generalPasteboard().stringForType(macos::kPasteboardTypeString), "");
    // The answer shows that the step ran, although its text did not stay on the board.
    EXPECT_THAT(sentNames(), ElementsAre("SetTextClipboardResponse"));
    EXPECT_GT(scheduler->quitCount(), 0);
    EXPECT_EQ(ipc->stops, 1);
    // Ending again must change nothing: the controller is stopped once and the closing line is
    // logged once, however many ways lead to the end.
    application->quit();
    application->destroy();
    EXPECT_EQ(ipc->stops, 1);
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "quit requested..."), 1u);
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "ui over and out"), 1u);
}

TEST_F(UiApplicationTest, ClipboardTextsGoBothWaysOnlyWhileSyncIsOnAndNeverIntoTheLog) {
    ASSERT_TRUE(start());
    // Switched on by a synchronous message here and by a plain one in the quit test; both ways
    // have to work.
    ipc->receiveSynchronous(ApplicationType::Attended, IpcMessage::ToString(ipc::EnableClipboardSyncRequest{true}));
    settle();
    receive(ipc::SetTextClipboardRequest{"secret clipboard text", true});
    settle();
    EXPECT_EQ(macos::generalPasteboard().stringForType(macos::kPasteboardTypeString), "secret clipboard text");
    // The answer alone: the text just written must not come back as a ClipboardChanged message, or
    // the two sides would echo each other.
    EXPECT_THAT(sent(), ElementsAre(IpcMessage::ToString(ipc::SetTextClipboardResponse{true})));

    macos::generalPasteboard().clearContents();
    macos::generalPasteboard().setString("copied by the user", macos::kPasteboardTypeString);
    settle();
    EXPECT_THAT(sent(), ElementsAre(IpcMessage::ToString(ipc::SetTextClipboardResponse{true}),
                                    IpcMessage::ToString(ipc::ClipboardChanged{"copied by the user"})));

    receive(ipc::EnableClipboardSyncRequest{false});
    settle();
    macos::generalPasteboard().clearContents();
    macos::generalPasteboard().setString("not synchronised", macos::kPasteboardTypeString);
    settle();
    // Still the two messages from before; the copy made while sync was off added none.
    EXPECT_EQ(sent().size(), 2u);
    log.stop();
    // The capture includes Debug lines, so the text must be missing there too. The line counted
    // below tells of the write by its flag only.
    for (const auto& line : log.sink().lines()) {
        EXPECT_EQ(line.find("secret clipboard text"), std::string::npos) << line;
    }
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Debug,
                                       "Set text to clipboard. Force paste event: true"),
              1u);
}

TEST_F(UiApplicationTest, TheTechniciansLogLevelReachesEveryLoggerAndOtherCommandsDoNothing) {
    ASSERT_TRUE(start());
    receive(ipc::DiagCommand{ipc::SetLogLevel{ILogger::Level::Error}});
    // Read from a logger the test names itself, so the level has to reach beyond the application's
    // own loggers.
    EXPECT_EQ(ILogger::create("AnyOther")->getLevel(), ILogger::Level::Error);
    receive(ipc::DiagCommand{ipc::SimulateMediaSessionError{}});
    receive(ipc::DiagCommand{ipc::SimulateBrokenDataChannel{}});
    // From another role the same command is ignored: the level stays at Error instead of going to
    // Trace.
    receive(ipc::DiagCommand{ipc::SetLogLevel{ILogger::Level::Trace}}, ApplicationType::Unattended);
    EXPECT_EQ(ILogger::create("AnyOther")->getLevel(), ILogger::Level::Error);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(UiApplicationTest, ThePauseButtonSendsPausedThenResumedOnTheLastDisplay) {
    ASSERT_TRUE(start());
    ipc::DisplayChanged shown;
    shown.state = ipc::ScreenShare::State::CustomerStarted;
    shown.monitorId = 2;
    shown.rect.right = 1440;
    receive(shown);
    provider.constructed();
    settle();
    // Stops the test if the application has not set its handler, since the next line calls it.
    ASSERT_TRUE(provider.pause);
    provider.pause(true);
    settle();
    provider.pause(false);
    settle();
    // Each line ends with the display 2 and the right edge 1440 set above: pausing and resuming
    // repeat the last display, and only the first number changes. The messages to the service
    // carry just the new state.
    EXPECT_THAT(provider.callsStartingWith("sharedScreenChanged"),
                ElementsAre("sharedScreenChanged 3 2 1440", "sharedScreenChanged 5 2 1440",
                            "sharedScreenChanged 6 2 1440"));
    EXPECT_THAT(sent(), ElementsAre(IpcMessage::ToString(ipc::ScreenShare{ipc::ScreenShare::State::CustomerPaused}),
                                    IpcMessage::ToString(ipc::ScreenShare{ipc::ScreenShare::State::CustomerResumed})));
}

TEST_F(UiApplicationTest, WhatTheUserDoesInTheChatWindowGoesToTheService) {
    ASSERT_TRUE(start());
    // The window reports itself constructed before the user's actions are played.
    provider.constructed();
    settle();
    EXPECT_THAT(provider.calls, Contains("showWindow"));
    provider.send("hello");
    provider.sendFile("/Users/alice/report.pdf");
    provider.cancelFile("g-1");
    provider.download("g-2", "/Users/alice/Downloads/log.zip");
    EXPECT_THAT(sent(), IsEmpty()) << "each in a step of its own";
    settle();
    ipc::ChatMessage line;
    line.message.value = "hello";
    // The comparison is on the whole serialised message, so a further field that differs from its
    // default would fail it. The list below also requires the order in which the user acted.
    line.ownMessage = true;
    EXPECT_THAT(sent(), ElementsAre(IpcMessage::ToString(line),
                                    IpcMessage::ToString(ipc::FileSendRequest{"/Users/alice/report.pdf"}),
                                    IpcMessage::ToString(ipc::FileTransferCancelled{"g-1"}),
                                    IpcMessage::ToString(ipc::FileTransferDownload{"g-2", "/Users/alice/Downloads/log.zip"})));
}

TEST_F(UiApplicationTest, EndingTheSessionAsksTheServiceWhileConnectedAndQuitsOtherwise) {
    ASSERT_TRUE(start());
    ipc->connected("Attended");
    // With the third flag set, the close waits for the user's answer; a refusal sends nothing.
    application->close({false, false, true});
    provider.confirmed(false);
    settle();
    EXPECT_THAT(sent(), IsEmpty());
    // A confirmation ends the session whatever the other flags say.
    application->close({true, true, true});
    provider.confirmed(true);
    settle();
    // The first two flags are the ones that lead to RebootByUser in the reboot test, yet after a
    // confirmation the service is asked to close. While connected, the application leaves the end
    // to the service and does not quit by itself.
    EXPECT_THAT(sentNames(), ElementsAre("CustomerCloseRequest"));
    EXPECT_EQ(scheduler->quitCount(), 0);

    // With the connection gone there is nobody to ask, so the same wish to end the session quits
    // at once.
    ipc->disconnected("Attended");
    application->closeRequest(UiCloseType::EndSession);
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
}

TEST_F(UiApplicationTest, ClosingLocallyForARebootTellsTheServiceFirst) {
    ASSERT_TRUE(start());
    application->close({true, true, false});
    // Posted before the queued steps run, while the application still listens, so the service
    // hears of the reboot twice: from the close and from the system's notice.
    macos::workspaceNotificationCenter().post({"NSWorkspaceWillPowerOffNotification", nullptr, {}});
    // Read before settle(), so both messages must leave during the calls themselves and not in the
    // step that ends the application.
    EXPECT_THAT(sentNames(), ElementsAre("RebootByUser", "RebootByUser"));
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
    // Nothing is sent once the application is destroyed.
    macos::workspaceNotificationCenter().post({"NSWorkspaceWillPowerOffNotification", nullptr, {}});
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(UiApplicationTest, ALostServiceIsRetriedForTenSecondsThenTheAgentGoes) {
    ASSERT_TRUE(start());
    ipc->connected("Attended");
    // A minute of connection first, to show that the ten seconds count from the loss and not from
    // the start.
    scheduler->advance(1min);
    ipc->disconnected("Attended");
    settle();
    // The window shows sharing as ended.
    EXPECT_THAT(provider.callsStartingWith("sharedScreenChanged"), ElementsAre("sharedScreenChanged 4 4294967295 0"));
    // The loss is 100 ms old after settle(), so the second notice comes at 9.9 s and the check for
    // no quit at 10.0 s. The 300 ms further down bring the next notice to 10.3 s, past the limit.
    scheduler->advance(10s - 200ms);
    ipc->disconnected("Attended");
    settle();
    // The first connect is the start's, the other two are one retry for each loss.
    EXPECT_THAT(ipc->connects, ElementsAre("Attended", "Attended", "Attended"));
    EXPECT_EQ(scheduler->quitCount(), 0);

    // Another peer's loss leaves the window alone but counts all the same.
    scheduler->advance(300ms);
    ipc->disconnected("Probe");
    settle();
    // The launch control is made only when the service is given up, and then removes the agent.
    EXPECT_THAT(journal, ElementsAre("lock ui-inst42.lck", "crashHandler UiApplication",
                                     "IpcController AttendedUi inst42", "Create AttendedUi", "UnregisterAgent"));
    // One for each of the two losses of the service; the other peer's added none.
    EXPECT_EQ(provider.callsStartingWith("sharedScreenChanged").size(), 2u);
    EXPECT_GT(scheduler->quitCount(), 0);
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Warning,
                                       "Waiting for service connection timed out, service probably not running anymore"),
              1u);
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Info, "UI agent successfully removed."), 1u);
}

// The IPC layer may say nothing more once the service is gone: the user
// interface ends within its 10 s all the same, once.
TEST_F(UiApplicationTest, AServiceGoneWithoutAnotherNoticeIsGivenUpWithinItsTenSeconds) {
    ASSERT_TRUE(start());
    ipc->connected("Attended");
    ipc->disconnected("Attended");
    scheduler->advance(10s);
    // At ten seconds the limit is not yet passed. The watch looks at intervals, so the end may
    // take up to one kCheckInterval more, and 100 ms let the queued steps run.
    EXPECT_EQ(scheduler->quitCount(), 0);
    scheduler->advance(common::uihandler::ServiceWatch::kCheckInterval + 100ms);
    EXPECT_GT(scheduler->quitCount(), 0);
    // A notice that comes after the end must not remove the agent a second time.
    ipc->disconnected("Attended");
    settle();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "UnregisterAgent"), 1);
}

// A queue another user holds, or an installation id that names none: the
// service can never be reached, and the user interface says so and ends.
TEST_F(UiApplicationTest, AnIpcThatCannotStartEndsItAtOnceWithItsReason) {
    ipcStarts = false;
    ASSERT_TRUE(start());
    // Only 100 ms pass: a failed start of the IPC does not wait out the ten seconds, although
    // init() itself still succeeds.
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
    EXPECT_THAT(journal, Contains("UnregisterAgent"));
    log.stop();
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Error,
                                       "IPC cannot start (its message queue is taken or unusable): the service cannot "
                                       "be reached, the user interface gives up"),
              1u);
}

TEST_F(UiApplicationTest, AServiceNeverReachedEndsItTheSameWayEvenWhenTheAgentCannotBeRemoved) {
    unregisterSucceeds = false;
    ASSERT_TRUE(start());
    // No connection ever came, so the time counts from the start: the first notice at 9.8 s is
    // within the limit, the second at 10.9 s is past it.
    scheduler->advance(10s - 200ms);
    ipc->disconnected("Attended");
    settle();
    EXPECT_EQ(scheduler->quitCount(), 0);
    scheduler->advance(1s);
    ipc->disconnected("Attended");
    settle();
    EXPECT_GT(scheduler->quitCount(), 0);
    log.stop();
    // The failed removal is logged but does not hold up the quit checked above.
    EXPECT_EQ(testsupport::countLogged(log.sink(), ILogger::Level::Error, "Could not remove UI agent."), 1u);
}

}  // namespace
}  // namespace quillon::ui
