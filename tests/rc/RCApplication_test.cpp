// The remote-control application with doubles of its parts and the fake
// media library: its start-up in order, the failures it reports, the
// messages it accepts, the sharing states, display changes on virtual time,
// and its stop and teardown.
#include "RcApplicationFixture.h"

#include "common/metrics/Tag.h"
#include "macos/DisplayStream.h"
#include "macos/DisplayWrangler.h"
#include "macos/RunLoop.h"
#include "rc/capture/ScreenCapturerFactory.h"
#include "support/XvfbServer.h"
#include "support/macos/FakePrivacyPermissions.h"

namespace rctest {
namespace {

using Action = ipcmessages::FatalError::RequiredAction;
using Type = ipcmessages::FatalError::Type;
using ResultCode = rc::IScreenCapturer::ResultCode;

// Compares the four edges one by one, so rectangles of equal size at different places count as
// different.
bool sameRect(const common::shapes::Rect& a, const common::shapes::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(RcApplicationTest, InitBuildsAndWiresItsPartsInOrder) {
    start();
    // The first and the last recorded UI calls frame the start-up: the UI is initialised before
    // anything else is asked of it, and drawing is posted at the end.
    EXPECT_EQ(doubles.uiCalls.front(), "init(8, 2365587200, 2365587200)");
    EXPECT_EQ(macos::displayWrangler().requests(), std::vector<bool>{false}) << "the display is woken first";
    EXPECT_EQ(doubles.capturer->calls().front(), "selectMonitor(0)") << "\"SelectedMonitorId\" defaults to 0";
    const auto options = library.options();
    EXPECT_EQ(options.captureWidth, 3200u) << "the all-displays entry's size";
    EXPECT_EQ(options.captureHeight, 1080u);
    EXPECT_TRUE(library.hasFrameProvider());
    // The applier is initialised before it gets a rectangle. That rectangle is the selected
    // display's 1920 by 1080, not the 3200 by 1080 that the media session covers.
    EXPECT_EQ(doubles.applier->calls(), (std::vector<std::string>{"init(2, 0)", "setScreenRect(0,0,1920,1080)"}));
    EXPECT_EQ(doubles.uiCalls.back(), "postDrawRects(1)");
    EXPECT_EQ(permissions->requests(macos::PrivacyPermission::Accessibility), 1);
    // The state reached after a full start; the tests of sharing and of failed capturers measure
    // their changes against it.
    EXPECT_EQ(app->mediaControllerState(), rc::RCApplication::MediaControllerState::ScreenCapturingStarted);
    const auto starting = metrics->recordsOf(common::metrics::Tag::Health::RcStarting);
    ASSERT_EQ(starting.size(), 1u);
    EXPECT_EQ(std::get<std::string>(starting[0].values.at("version")), "1.0.0.1");
    EXPECT_EQ(logged(Level::Info, "initialized"), 1u);
}

TEST_F(RcApplicationTest, ASelectedMonitorFromTheParametersIsChosenAgain) {
    // Set before start(), since the parameter is read while the application initialises.
    params.values["SelectedMonitorId"] = "1";
    start();
    EXPECT_EQ(doubles.capturer->calls().front(), "selectMonitor(1)");
}

TEST_F(RcApplicationTest, BeforeMacOs1014NoAccessibilityPromptIsShown) {
    // The override lasts as long as this object, so it must be made before start() and stay in
    // scope. 10.13.6 is just below the limit of 10.14.
    testsupport::ScopedSystemVersion version(macos::SystemVersion{10, 13, 6});
    start();
    EXPECT_EQ(permissions->requests(macos::PrivacyPermission::Accessibility), 0);
}

TEST_F(RcApplicationTest, WakingTheDisplayFailsOnlyInTheLog) {
    // The wake-up call is made and fails. The start goes on, and the result shows up as a decimal
    // number in an error line.
    macos::displayWrangler().setResult(-536870212);
    start();
    EXPECT_EQ(logged(Level::Error, "IORegistryEntrySetCFProperty failed , -536870212"), 1u);
}

TEST_F(RcApplicationTest, WithoutTheDisplayWranglerNothingIsSet) {
    // Without the registry entry there is nothing to set the property on, so the code stops at the
    // lookup and no request is recorded.
    macos::displayWrangler().setEntryPresent(false);
    start();
    EXPECT_TRUE(macos::displayWrangler().requests().empty());
    EXPECT_EQ(logged(Level::Error, "IORegistryEntryFromPath failed"), 1u);
}

TEST_F(RcApplicationTest, OffersFromBeforeInitReachTheLibraryInOrderAndAnswersGoToTheService) {
    // Made but not yet initialised: messages can already arrive while there is no media session.
    // The application has to hold the offers back, because the controller drops any that come
    // before the library listens.
    make();
    send(ipcmessages::MediaOffer{"first"});
    send(ipcmessages::MediaOffer{"second"});
    send(ipcmessages::MediaOffer{R"({"type":"offer","data":"a=ice-pwd:offerSecret"})"});
    EXPECT_TRUE(library.calls().empty()) << "no part before init";
    ASSERT_TRUE(app->init());
    send(ipcmessages::MediaOffer{"third"});
    // The three early offers come first and in their order, then the one sent after init. They are
    // passed on unchanged, even those that are no JSON.
    EXPECT_EQ(library.serverMessages(),
              (std::vector<std::string>{"first", "second", R"({"type":"offer","data":"a=ice-pwd:offerSecret"})",
                                        "third"}));
    library.sendMediaMessage(R"({"type":"answer","data":"a=ice-pwd:x"})");
    tick();
    const auto answers = service.messages<ipcmessages::MediaAnswer>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, R"({"type":"answer","data":"a=ice-pwd:x"})");
    capture.stop();
    // The offer waited in the application before it was sent, so this also covers the lines logged
    // while it was held.
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("offerSecret"), std::string::npos) << message;
    }
}

TEST_F(RcApplicationTest, TheProxyOfTheServiceGoesToTheMediaSession) {
    make();
    // Sent before init because the media session is created there, with whatever proxy is known by
    // then.
    send(ipcmessages::ProxyInfo{"proxy.example", 3128, "user", "secret"});
    ASSERT_TRUE(app->init());
    EXPECT_EQ(library.proxy().Host(), "proxy.example");
    EXPECT_EQ(library.proxy().Port(), 3128);
    EXPECT_EQ(library.proxy().Password(), "secret");
}

TEST_F(RcApplicationTest, APartThatCannotStartFailsTheInit) {
    // Each script spoils one part of an otherwise working set. A null log means the row checks
    // only that init fails.
    const struct {
        const char* name;
        std::function<void(PartsDoubles&)> script;
        const char* log;
    } cases[] = {
        {"frames", [](PartsDoubles& d) { d.uiInitSucceeds = false; }, nullptr},
        {"applier", [](PartsDoubles& d) { d.applierInitSucceeds = false; }, nullptr},
        {"applier stops", [](PartsDoubles& d) { d.applierKeepsRunning = false; }, "User input applier stopped"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PartsDoubles one;
        // Set before the script runs, so that the script has the last word.
        twoDisplays(one);
        row.script(one);
        testsupport::LogCapture log(Level::Trace);
        rc::RCApplication application({"service"}, *scheduler, params, service, metrics, one.parts());
        EXPECT_FALSE(application.init());
        // The capture ends while the application still exists, so lines from its teardown are not
        // counted.
        log.stop();
        if (row.log != nullptr) {
            EXPECT_EQ(testsupport::countLogged(log.sink(), Level::Error, row.log), 1u);
        }
    }
}

TEST_F(RcApplicationTest, ACapturerThatCannotBeMadeIsReportedAndInitGoesOn) {
    // Two results have a message of their own, and the other two share the general one. Denied
    // access is the case that asks for no action; the rest ask for a restart.
    const struct {
        ResultCode result;
        Action action;
        const char* message;
    } cases[] = {
        {ResultCode::UnsupportedColorDepth, Action::Restart, "Unsupported Color Depth. Supported: 16 bit or 32 bit!"},
        {ResultCode::DesktopDuplicationAccessDenied, Action::Nothing, "Create desktop duplication access denied."},
        {ResultCode::MonitorEnumerationFailed, Action::Restart, "Unable to initialize screen capturer!"},
        {ResultCode::PrimaryMonitorNotFound, Action::Restart, "Unable to initialize screen capturer!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        PartsDoubles one;
        // Scripted results are used up one per attempt, so this fails just the attempt made by
        // init.
        one.failures = {row.result};
        RecordingService recording;
        // A new library for each row, so the empty call list below speaks for this application
        // alone.
        testsupport::FakeMediaLibrary fresh;
        rc::RCApplication application({"service"}, *scheduler, params, recording, metrics, one.parts());
        // Init succeeds although there is no capturer: the failure is told to the service as an
        // error message and leaves the state at Initialization.
        EXPECT_TRUE(application.init());
        const auto errors = recording.messages<ipcmessages::FatalError>();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].type, Type::InitFailed);
        EXPECT_EQ(errors[0].component, ipcmessages::FatalError::Component::RemoteControl);
        EXPECT_EQ(errors[0].requiredAction, row.action);
        EXPECT_EQ(errors[0].message, row.message);
        EXPECT_TRUE(fresh.calls().empty()) << "no media session without a capturer";
        EXPECT_EQ(application.mediaControllerState(), rc::RCApplication::MediaControllerState::Initialization);
    }
}

TEST_F(RcApplicationTest, TheInputFailStateIsAnsweredOnceWhileItStays) {
    start();
    send(ipcmessages::InputFailStateRequest{});
    // The state has not changed since the first answer, so the second request gets none.
    send(ipcmessages::InputFailStateRequest{});
    const auto answers = service.messages<ipcmessages::InputFailStateResponse>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].fail);
}

TEST_F(RcApplicationTest, PausePasteAndResumeRunAsTasksInOrder) {
    start();
    // The applier was already called during start-up; this count marks where the new calls begin.
    const std::size_t before = doubles.applier->calls().size();
    send(ipcmessages::PauseRcRequest{});
    send(ipcmessages::ForcePasteRequest{});
    send(ipcmessages::ResumeRcRequest{});
    send(ipcmessages::ResetRcPauseRequest{});
    EXPECT_EQ(doubles.applier->calls().size(), before) << "not yet: they are tasks";
    tick(std::chrono::milliseconds(100));
    const auto calls = doubles.applier->calls();
    // Four messages gave four calls in the order they were sent. The reset is a resume with a
    // flag, which the double writes as "resume(reset)".
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"pause", "applyPasteEvent", "resume", "resume(reset)"}));
    EXPECT_EQ(logged(Level::Info, "Rc pause reset  request received!"), 1u);
}

TEST_F(RcApplicationTest, ApplierRequestsReachTheService) {
    start();
    // Called on the double as the real applier would do it, to show that the application has wired
    // the applier's requests through to the service.
    ASSERT_TRUE(doubles.applier->applyCtrlAltDel());
    EXPECT_EQ(service.count<ipcmessages::CtrlAltDelRequest>(), 1u);
}

TEST_F(RcApplicationTest, ScreenSharingStatesStopAndStartTheCapture) {
    start();
    const common::shapes::Rect none{};
    // Stopping the capture sends a display change that names no display: the id is 0xFFFFFFFF and
    // the rectangle is all zero. The frames are hidden and the stream and the capturer paused
    // along with it.
    send(ipcmessages::ScreenShare{ShareState::TechnicianStarted});
    ASSERT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(displayChanges()[0].state, ShareState::TechnicianStarted);
    EXPECT_EQ(displayChanges()[0].monitorId, 0xFFFFFFFFu);
    EXPECT_TRUE(sameRect(displayChanges()[0].rect, none));
    EXPECT_EQ(doubles.uiCalls.back(), "postHideAllFrame");
    EXPECT_TRUE(library.called("StopLocalStreamSending(0, false)"));
    EXPECT_EQ(doubles.capturer->countOf("pauseCapturing"), 1u);
    EXPECT_EQ(app->mediaControllerState(), rc::RCApplication::MediaControllerState::ScreenCapturingStopped);

    // Not capturing: nothing is sent or touched, but the state moves.
    send(ipcmessages::ScreenShare{ShareState::CustomerPaused});
    EXPECT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(doubles.capturer->countOf("pauseCapturing"), 1u);
    EXPECT_EQ(app->mediaControllerState(), rc::RCApplication::MediaControllerState::ScreenCapturingPaused);

    // Resuming works from the paused state and sends the selected display again, id 0 with its
    // real rectangle, so the console can go back to it.
    send(ipcmessages::ScreenShare{ShareState::CustomerResumed});
    ASSERT_EQ(displayChanges().size(), 2u);
    EXPECT_EQ(displayChanges()[1].state, ShareState::CustomerResumed);
    EXPECT_EQ(displayChanges()[1].monitorId, 0u);
    EXPECT_TRUE(sameRect(displayChanges()[1].rect, {0, 0, 1920, 1080}));
    EXPECT_EQ(doubles.uiCalls.back(), "postShowAllFrame");
    EXPECT_EQ(doubles.capturer->countOf("startCapturing"), 1u);
    EXPECT_EQ(app->mediaControllerState(), rc::RCApplication::MediaControllerState::ScreenCapturingStarted);

    // None of these four leads to a display change or a new start while the capture is running,
    // including the value 7 that is passed by a cast.
    for (const auto state : {ShareState::None, ShareState::CustomerEnded, ShareState::CustomerStarted,
                             static_cast<ShareState>(7)}) {
        send(ipcmessages::ScreenShare{state});
    }
    EXPECT_EQ(displayChanges().size(), 2u);
    EXPECT_EQ(doubles.capturer->countOf("startCapturing"), 1u) << "already capturing";

    send(ipcmessages::ScreenShare{ShareState::CustomerPaused});
    send(ipcmessages::ScreenShare{ShareState::TechnicianEnded});
    // Two changes from before plus one for the pause and one for the end make 4. The pairs can be
    // mixed: a pause by the customer is ended here by the technician's state.
    ASSERT_EQ(displayChanges().size(), 4u);
    EXPECT_EQ(displayChanges()[2].state, ShareState::CustomerPaused);
    EXPECT_EQ(displayChanges()[3].state, ShareState::TechnicianEnded);
    EXPECT_EQ(doubles.capturer->countOf("startCapturing"), 2u);
}

TEST_F(RcApplicationTest, DiagnosticsCommands) {
    start();
    send(ipcmessages::DiagCommand{ipcmessages::SetLogLevel{Level::Error}});
    // A logger made just now reports the new level, so the command acts on logging as a whole and
    // not on one logger.
    EXPECT_EQ(common::ILogger::create("Probe")->getLevel(), Level::Error);
    // Back to Trace, or the Info line checked at the end would never be written.
    send(ipcmessages::DiagCommand{ipcmessages::SetLogLevel{Level::Trace}});
    send(ipcmessages::DiagCommand{ipcmessages::SimulateCrash{}});
    // The crash is one of the replaceable parts, so the double counts it and the test process
    // lives on.
    EXPECT_EQ(doubles.crashes, 1);
    send(ipcmessages::DiagCommand{ipcmessages::SimulateMediaSessionError{}});
    // The simulated error takes the same path as a real one and reaches the service by a task, so
    // time has to move first.
    tick();
    const auto errors = fatalErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, Type::MediaSessionFailure);
    EXPECT_EQ(errors[0].requiredAction, Action::Restart);
    EXPECT_EQ(errors[0].message, "simulated media session error");
    ASSERT_EQ(displayChanges().size(), 1u) << "the data channel closed";
    EXPECT_EQ(displayChanges()[0].state, ShareState::CustomerEnded);
    EXPECT_EQ(logged(Level::Info, "simulate crash"), 1u);
}

TEST_F(RcApplicationTest, MessagesItDoesNotTakeAreIgnored) {
    start();
    // The start has sent texts already, so the test compares with their number at this point.
    const auto sentBefore = service.texts().size();
    app->processMessage("not json");
    app->processMessage(R"({"message":{"$":"NoSuchMessage"}})");
    // A well-formed message that other parts of the program may use, but which this application
    // does not act on.
    send(ipcmessages::QuitRequest{true, false});
    send(ipcmessages::ChatMessage{});
    EXPECT_EQ(service.texts().size(), sentBefore);
}

TEST_F(RcApplicationTest, VideoTuningNeedsAMediaSession) {
    make();
    // Before init there is no media session to tune, so the calls report false and do not fail
    // otherwise.
    EXPECT_FALSE(app->setVideoBandwidthEstimate(100, 2000));
    EXPECT_FALSE(app->setVideoMaxQuantization(40));
    ASSERT_TRUE(app->init());
    EXPECT_TRUE(app->setVideoBandwidthEstimate(100, 2000));
    EXPECT_TRUE(app->setVideoMaxQuantization(40));
    EXPECT_TRUE(library.called("SetVideoBandwidthEstimate(100, 2000)"));
    // The double notes the number of windows and not their ids, so the two ids give "(2)".
    app->frameWindowListUpdated({7, 9});
    EXPECT_EQ(doubles.capturer->countOf("hideWindowsFromCapture(2)"), 1u);
}

TEST_F(RcApplicationTest, QuitChangesNothingAndStopStopsTheMediaSessionOnce) {
    start();
    // Quit writes a log line and leaves the capture running; it is stop() that ends the media
    // session.
    app->quit();
    EXPECT_EQ(app->mediaControllerState(), rc::RCApplication::MediaControllerState::ScreenCapturingStarted);
    EXPECT_TRUE(app->stop());
    EXPECT_FALSE(app->stop());
    // A connection would normally open the data channel and send a display change. After the stop
    // it must do neither.
    library.session([](zqxmedialib::IMediaSessionListener& listener) { listener.OnConnected(); });
    tick();
    EXPECT_EQ(displayChanges().size(), 0u) << "session events no longer reach it";
    EXPECT_EQ(logged(Level::Debug, "RCApplication already stopped."), 1u);
    EXPECT_EQ(logged(Level::Info, "RC application quit called"), 1u);
}

TEST_F(RcApplicationTest, TeardownLeavesNoTaskAndReleasesTheLibrary) {
    start();
    // Starts the wait for a rebuild of the capturer. With the messages below this leaves tasks of
    // several kinds behind for the teardown to drop.
    app->displayChanged();
    send(ipcmessages::PauseRcRequest{});
    library.sendMediaMessage(R"({"type":"answer","data":""})");
    openDataChannel();
    pickUp();
    app.reset();
    // A task left in the scheduler would later run against an application that no longer exists.
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    EXPECT_TRUE(library.sessionReleased());
    EXPECT_TRUE(library.libraryReleased());
    EXPECT_EQ(doubles.capturersMade, 1) << "the pending rebuild was dropped";
}

// The real capturer with the library double, which takes the sink away at
// each pause and gives it back at the resume, as the library does.
TEST_F(RcApplicationTest, TheCaptureRunsAgainAfterEachPauseOfTheTechnicianOrTheUser) {
    macos::DisplayConfiguration one;
    // One small display is enough, as the test counts frames and does not look at their content.
    one.displays = {macos::Display{3, {0, 0, 64, 48}, 0x610, 1, 1}};
    one.mainDisplay = 3;
    macos::setDisplayConfiguration(one);
    macos::DisplayStreamScript script;
    // Frames come only when the test steps the streams, so a missing frame means no capture and
    // not bad timing.
    script.manualPacing = true;
    macos::setDisplayStreamScript(script);
    auto parts = doubles.parts();
    // Just the capturer is real here; the other parts stay doubles.
    parts.makeScreenCapturer = rc::ScreenCapturerFactory::create;
    app = std::make_unique<rc::RCApplication>(common::IApplication::Arguments{"service"}, *scheduler, params, service,
                                              metrics, parts);
    ASSERT_TRUE(app->init());
    openDataChannel();
    // Steps the streams once and tells whether the library's frame count grew, which needs both a
    // running stream and a sink to receive it.
    const auto framesFlow = [&] {
        const std::size_t before = library.framesReceived();
        macos::stepDisplayStreams();
        return library.framesReceived() > before;
    };
    ASSERT_TRUE(library.providerHasSink()) << "given when the call connects";
    ASSERT_TRUE(framesFlow());
    // The third pair repeats the first, so a resume that works only once, or only for one side,
    // would fail.
    const std::pair<ShareState, ShareState> pauses[] = {{ShareState::TechnicianStarted, ShareState::TechnicianEnded},
                                                        {ShareState::CustomerPaused, ShareState::CustomerResumed},
                                                        {ShareState::TechnicianStarted, ShareState::TechnicianEnded}};
    for (const auto& [pause, resume] : pauses) {
        SCOPED_TRACE(ipcmessages::toString(pause));
        send(ipcmessages::ScreenShare{pause});
        EXPECT_FALSE(library.providerHasSink());
        EXPECT_FALSE(framesFlow());
        send(ipcmessages::ScreenShare{resume});
        EXPECT_TRUE(library.providerHasSink());
        EXPECT_TRUE(framesFlow());
    }
    app.reset();
    // The real capturer owns its display streams, so none may be left once the application is
    // gone.
    EXPECT_EQ(macos::displayStreamCount(), 0u);
}

// The X display standing for the Mac's displays dies mid-session: capture
// fails as the failure table says, and the service goes on to decide.
TEST_F(RcApplicationTest, ALostXServerIsACaptureFailureThatAsksForARestart) {
    // The capturer and the UI are real in this test, so they need a display that can be taken
    // away.
    testsupport::XvfbServer xvfb(320, 200);
    ASSERT_TRUE(xvfb.captureAsDisplays());
    auto parts = doubles.parts();
    parts.makeScreenCapturer = rc::ScreenCapturerFactory::create;
    parts.makeUiController = rc::IUIController::create;
    app = std::make_unique<rc::RCApplication>(common::IApplication::Arguments{"service"}, *scheduler, params, service,
                                              metrics, parts);
    ASSERT_TRUE(app->init());
    openDataChannel();
    const std::size_t before = library.framesReceived();
    macos::stepDisplayStreams();
    // Proves that frames were flowing before the server is killed, so the failure below comes from
    // the loss.
    ASSERT_GT(library.framesReceived(), before);

    xvfb.kill();
    macos::stepDisplayStreams();
    // The system tells the main thread that the displays changed.
    auto& loop = macos::IRunLoop::main();
    // The stop is posted behind what is already waiting in the loop, so the display notice is
    // handled first and run() then returns instead of blocking.
    loop.post([&loop] { loop.stop(); });
    loop.run();
    // 1100 ms is past the 1000 ms that a display change waits before the capturer is rebuilt.
    tick(std::chrono::milliseconds(1100));
    const auto errors = fatalErrors();
    // One failed rebuild gives two reports, first the one from making the capturer and then the
    // one from the display change.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].type, Type::InitFailed);
    EXPECT_EQ(errors[0].message, "Unable to initialize screen capturer!");
    EXPECT_EQ(errors[1].message, "Fatal error while changing display!");
    for (const auto& error : errors) {
        EXPECT_EQ(error.requiredAction, Action::Restart);
    }
    const auto failed = metrics->recordsOf(common::metrics::Tag::RemoteControlSession::CreateScreenCapturerFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::get<std::string>(failed[0].values.at("error")), "couldn't enumerate monitors");
    app.reset();
    EXPECT_EQ(macos::displayStreamCount(), 0u);
}

TEST_F(RcApplicationTest, DisplayChangesCloseTogetherGiveOneRebuild) {
    start();
    // Drops what the start sent, so the single display change and monitor list counted below
    // belong to the rebuild.
    service.clear();
    app->displayChanged();
    tick(std::chrono::milliseconds(200));
    app->displayChanged();
    // This ends at 200 + 790 = 990 ms after the first change. Another 30 ms makes 1020, past the
    // limit. The second change does not push the time back, or the rebuild would come at 1200 ms.
    tick(std::chrono::milliseconds(790));
    EXPECT_EQ(doubles.capturerAttempts, 1) << "not before 1000 ms";
    tick(std::chrono::milliseconds(30));
    EXPECT_EQ(doubles.capturerAttempts, 2);
    tick(std::chrono::seconds(5));
    EXPECT_EQ(doubles.capturerAttempts, 2);
    // The second change finds a rebuild already waiting and only logs this line.
    EXPECT_EQ(logged(Level::Info, "Screencapturer init is in progress."), 1u);
    EXPECT_EQ(doubles.capturer->calls().front(), "selectMonitor(0)");
    EXPECT_TRUE(library.hasFrameProvider()) << "the new capturer provides the frames";
    ASSERT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(displayChanges()[0].state, ShareState::CustomerStarted);
    EXPECT_EQ(sentOfType(AppletPayload::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList), 1u);

    // Done: the next change rebuilds again.
    app->displayChanged();
    tick(std::chrono::milliseconds(1020));
    EXPECT_EQ(doubles.capturerAttempts, 3);
}

TEST_F(RcApplicationTest, WithCaptureDeniedTheRebuildRepeatsEachSecondUntilACapturerIsMade) {
    start();
    // Set after the start, so the first capturer is made and the next three attempts are denied.
    doubles.failures = {ResultCode::DesktopDuplicationAccessDenied, ResultCode::DesktopDuplicationAccessDenied,
                        ResultCode::DesktopDuplicationAccessDenied};
    app->displayChanged();
    tick(std::chrono::milliseconds(1010));
    ASSERT_EQ(fatalErrors().size(), 2u) << "the factory's own report and the rebuild's";
    tick(std::chrono::milliseconds(1000));
    tick(std::chrono::milliseconds(1000));
    tick(std::chrono::milliseconds(1000));
    // One attempt at the start, three denied and one that succeeds make 5, with a second between
    // the retries.
    EXPECT_EQ(doubles.capturerAttempts, 5);
    const auto errors = fatalErrors();
    std::size_t denied = 0;
    // Each denied attempt also brings the factory's own report, so the test picks out the
    // rebuild's by its text. It asks for no action because the application keeps trying by itself.
    for (const auto& error : errors) {
        if (error.message == "Fatal error while changing display, access denied") {
            EXPECT_EQ(error.requiredAction, Action::Nothing);
            ++denied;
        }
    }
    EXPECT_EQ(denied, 3u);
    ASSERT_EQ(displayChanges().size(), 1u) << "once a capturer is made";
    // Once a capturer is made the retries end, so three more seconds add no attempt.
    tick(std::chrono::seconds(3));
    EXPECT_EQ(doubles.capturerAttempts, 5);
}

TEST_F(RcApplicationTest, AnotherRebuildFailureAsksForARestartAndBlocksLaterChanges) {
    start();
    // Any failure other than denied access is taken as final: no retry follows and the service is
    // asked for a restart.
    doubles.failures = {ResultCode::MonitorEnumerationFailed};
    app->displayChanged();
    tick(std::chrono::milliseconds(1010));
    tick(std::chrono::seconds(3));
    EXPECT_EQ(doubles.capturerAttempts, 2);
    const auto errors = fatalErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].message, "Fatal error while changing display!");
    EXPECT_EQ(errors[1].requiredAction, Action::Restart);
    // The failed rebuild leaves later display changes without effect, so the count stays at 2, the
    // start and the one failure. Recovery depends on the restart.
    app->displayChanged();
    tick(std::chrono::seconds(2));
    EXPECT_EQ(doubles.capturerAttempts, 2);
}

}  // namespace
}  // namespace rctest
