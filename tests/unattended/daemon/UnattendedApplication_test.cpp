// The daemon's application with recording doubles of its IPC controller, its
// session controller and the agent's launch control: what construction and
// init do in the normal, offline and resume modes, which messages it obeys
// from whom, what each stop reason does at the quit, and the agent's launch.
#include "DaemonFixture.h"

namespace quillon::unattended {
namespace {

// The parameters go in before make(), since the start metric and the parameter log are checked
// without init ever being called. Two of the secrets searched for below, company-secret and
// hostid-secret, are not inserted here, so they have to come from the fixture's own parameters.
TEST_F(UnattendedApplicationTest, ConstructionComposesTheDaemonAndLogsItsParametersMasked) {
    params.values.insert({{"DeviceToken", "device-secret"}, {"MonitoringToken", "monitoring-secret"},
                          {"PinCode", "918273"}, {"Encrypted", "encrypted-secret"}, {"ProxyPassword", "proxy-secret"},
                          {"DeviceName", "Front\ndesk"}});
    const auto application = make();
    EXPECT_THAT(*ipcJournal, ElementsAre("Unattended Inst4711ab"));
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->parts.connectionController && session->parts.appletController &&
                session->parts.updateController && session->parts.endpointCalls &&
                session->parts.systemInformation && session->parts.addressInfo && session->parts.userInterface);
    // The application is the session controller's delegate, the link back along which the
    // controller can report to it.
    EXPECT_EQ(session->getDelegate(), application.get());
    EXPECT_TRUE(sessionJournal->empty());
    EXPECT_EQ(params.values["BaseUrl"], "https://backend.test");

    const auto starting = metricsTagged("unattended-starting");
    ASSERT_EQ(starting.size(), 1u);
    using Value = common::metrics::Value;
    const auto& values = starting[0].values;
    EXPECT_EQ(values.at("version"), Value(std::string("1.0.0.1")));
    EXPECT_EQ(values.at("installationId"), Value(std::string("Inst4711ab")));
    EXPECT_EQ(values.at("hostName"), Value(std::string("mac-mini")));
    EXPECT_EQ(values.at("serviceName"), Value(std::string("svc")));
    EXPECT_EQ(values.at("language"), Value(std::string("de")));
    EXPECT_EQ(values.at("lastUpdateVersion"), Value(std::string("0.9")));
    EXPECT_EQ(values.at("appdataFolder"), Value(common::util::getUserWritePath().string()));
    // These three depend on the machine that runs the test, so only their presence is checked.
    // With the seven values compared above they make up the ten of the size check, so a value
    // added to the metric fails here until it is listed.
    for (const char* name : {"uuid", "osName", "osVersion"}) {
        EXPECT_EQ(values.count(name), 1u) << name;
    }
    EXPECT_EQ(values.size(), 10u);

    capture.stop();
    const auto lines = capture.sink().lines();
    // All lines are joined so that a secret counts wherever it was logged, not just in the list of
    // parameters.
    const std::string log = std::accumulate(lines.begin(), lines.end(), std::string(),
                                            [](std::string all, const std::string& line) { return all + line + "\n"; });
    for (const char* secret : {"device-secret", "company-secret", "monitoring-secret", "918273", "encrypted-secret",
                               "Zx0iU5hQ8zSd8VhE", "hostid-secret", "proxy-secret"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // A masked parameter keeps its name in the log, so one can still see that it was set. The line
    // break in DeviceName has to come out as ^J: a raw one would split the entry over two lines,
    // and the search for "Front^Jdesk" would fail.
    for (const char* shown : {"DeviceToken: ***", "PinCode: ***", "Salt: ***", "Encrypted: ***", "ProxyPassword: ***",
                              "HostName: mac-mini", "DeviceName: Front^Jdesk"}) {
        EXPECT_NE(log.find(shown), std::string::npos) << shown;
    }
}

// Each row changes the parameters, runs make() and init(), and compares the session controller's
// whole journal, so order counts. A left session is resumed before the update check starts, and
// the update check starts before the website address is looked at: without an address init fails,
// yet startUnattendedUpdateChecking() is already in the journal. Offline mode never calls
// startSession, so there an empty WebsiteUrl is no error.
TEST_F(UnattendedApplicationTest, InitConnectsOrServesTheAgentOffline) {
    const struct {
        const char* what;
        // Written over the fixture's parameters. NoUpdate is read by value, not by presence: "0"
        // still starts the update check, "1" leaves it out.
        std::map<std::string, std::string> extra;
        // Whether params.json lies in the folder before the daemon is made, which is what makes it
        // resume a session.
        bool sessionFile;
        bool initResult;
        // First part of the IPC address; the installation id follows after a space, as in
        // "CustomerAttendedApp Inst4711ab". Offline mode changes it, a resumed session does not.
        const char* address;
        // Expected calls without the closing "destroyed", which is the same for every row and is
        // appended in the loop.
        Journal calls;
    } cases[] = {
        {"normal", {}, false, true, "Unattended",
         {"startUnattendedUpdateChecking()", "startSession(wss://backend.test/ws)"}},
        {"no update", {{"NoUpdate", "1"}}, false, true, "Unattended", {"startSession(wss://backend.test/ws)"}},
        {"update given as 0", {{"NoUpdate", "0"}}, false, true, "Unattended",
         {"startUnattendedUpdateChecking()", "startSession(wss://backend.test/ws)"}},
        {"without website", {{"WebsiteUrl", ""}}, false, false, "Unattended", {"startUnattendedUpdateChecking()"}},
        {"offline", {{"Offline", "1"}, {"WebsiteUrl", ""}}, false, true, "CustomerAttendedApp",
         {"startUnattendedUpdateChecking()"}},
        {"resumed", {}, true, true, "Unattended",
         {"rcSessionStarted()", "startUnattendedUpdateChecking()", "startSession(wss://backend.test/ws)"}},
        {"resumed offline", {{"Offline", "1"}}, true, true, "CustomerAttendedApp",
         {"rcSessionStarted()", "startUnattendedUpdateChecking()"}},
    };
    for (const auto& c : cases) {
        for (const auto& [key, value] : c.extra) {
            // Assigned rather than inserted, because insert would leave an existing WebsiteUrl as
            // it is and the rows that empty it would test nothing.
            params.values[key] = value;
        }
        if (c.sessionFile) {
            folder.write("params.json", R"({"SessionId": "S1"})");
        }
        ipcJournal->clear();
        sessionJournal->clear();
        {
            // Lives in a scope of its own so that the session controller is gone, and "destroyed"
            // is recorded, before the journal is compared.
            const auto application = make();
            EXPECT_EQ(application->init(), c.initResult) << c.what;
            EXPECT_EQ(*ipcJournal, Journal{std::string(c.address) + " Inst4711ab"}) << c.what;
        }
        Journal calls = c.calls;
        calls.push_back("destroyed");
        EXPECT_EQ(*sessionJournal, calls) << c.what;
        // The folder and the parameters are shared by all rows. A file left here would make the
        // next row resume a session, and a left Offline would change its address. Removing a file
        // that was never written is no error for std::filesystem::remove.
        std::filesystem::remove(folder.file("params.json"));
        params.values.erase("NoUpdate");
        params.values.erase("Offline");
        params.values["WebsiteUrl"] = "wss://backend.test/ws";
    }
    capture.stop();
    // Two rows have an empty WebsiteUrl but only one error is expected, because the offline row
    // must not complain.
    EXPECT_EQ(logged(ILogger::Level::Error, "A required parameter is empty: WebsiteUrl"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Info, "Offline unattended mode, applet starter."), 2u);
}

TEST_F(UnattendedApplicationTest, AnEmptyBaseUrlIsOnlyWarnedOf) {
    params.values.erase("BaseUrl");
    const auto application = make();
    EXPECT_TRUE(application->init());
    // The daemon itself puts the erased key back. The check uses count(), as operator[] would
    // create the key and pass in any case.
    EXPECT_EQ(params.values.count("BaseUrl"), 1u);
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Warning, "An optional parameter is empty: BaseUrl"), 1u);
}

// A failed IPC start makes construction quit by itself: no session controller is built, and init
// only reports the failure without quitting a second time. Hence one quit and exactly two metrics,
// the start and the stop.
TEST_F(UnattendedApplicationTest, AFailedIpcStartQuitsWithInitFailedAndInitRefuses) {
    ipcStarts = false;
    const auto application = make();
    EXPECT_EQ(session, nullptr);
    EXPECT_FALSE(application->init());
    EXPECT_EQ(scheduler->quitCount(), 1);
    EXPECT_FALSE(application->uninstallNeeded());
    // The start metric comes first, also here.
    const auto all = metrics->snapshot();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].tag, "unattended-starting");
    EXPECT_EQ(all[1].tag, "unattended-state-stopped");
    EXPECT_EQ(all[1].values.at("reason"), common::metrics::Value(std::string("InitFailed")));
    // No agent side: nobody is asked to quit.
    EXPECT_TRUE(ipc->sent.empty());
    // There is no session controller to pass the text on to, so the call has to return without
    // touching the null pointer.
    application->onLocalSocketMessage("dropped without a session controller");
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Error, "unable to start ipc server"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Info, "Init failed, quit has already called."), 1u);
}

// Runs one full life of the daemon per reason: make, init, agent launch, the session controller's
// report, quit. Only UninstallRequest removes credentials and agent, and only UpdateRequest gives
// a true result. The last row casts 12, which has no name of its own, to the enum: it is reported
// as "Unknown" and still ends the daemon normally.
TEST_F(UnattendedApplicationTest, EachStopReasonEndsTheDaemonItsWay) {
    const struct {
        UnattendedStopReasonType type;
        const char* name;
        bool uninstall;
    } cases[] = {
        {UnattendedStopReasonType::None, "None", false},
        {UnattendedStopReasonType::InitFailed, "InitFailed", false},
        {UnattendedStopReasonType::UpdateRequest, "UpdateRequest", false},
        {UnattendedStopReasonType::UninstallRequest, "UninstallRequest", true},
        {UnattendedStopReasonType::CustomerCancelledProxyAuthentication, "CustomerCancelledProxyAuthentication", false},
        {UnattendedStopReasonType::ForcedSessionTakeover, "ForcedSessionTakeover", false},
        {UnattendedStopReasonType::SessionChange, "SessionChange", false},
        {UnattendedStopReasonType::SignedOut, "SignedOut", false},
        {UnattendedStopReasonType::SystemShutdown, "SystemShutdown", false},
        {UnattendedStopReasonType::ProcessCheckerInitiatedStop, "ProcessCheckerInitiatedStop", false},
        {static_cast<UnattendedStopReasonType>(12), "Unknown", false},
    };
    // A quit stops the platform, and this test quits once per row without needing one.
    withPlatform = false;
    for (const auto& c : cases) {
        // quitCount() belongs to the scheduler, so each row takes a new one to be able to expect
        // exactly 1. The handler queue must be fetched again with it, or the daemon's tasks would
        // sit in the old scheduler and never run.
        scheduler = testsupport::VirtualTimeScheduler::create();
        handlerQueue = scheduler->getTaskQueue("ApplicationHandler");
        metrics->records.clear();
        sessionJournal->clear();
        launchJournal->clear();
        // Stored anew for each row because the uninstall row deletes it.
        ASSERT_TRUE(safeStore->setValue("CredentialsStored", "1"));
        const auto application = make();
        ASSERT_TRUE(application->init());
        // Listening is what launches the agent. The launch calls are cleared right after, so that
        // the journal holds only what the quit does.
        ipc->listening("Unattended");
        launchJournal->clear();

        application->onSessionControllerDone(UnattendedStopReason(c.type));
        // Deferred to a task of the daemon's queue.
        EXPECT_EQ(scheduler->quitCount(), 0) << c.name;
        scheduler->advanceTicks(2);
        EXPECT_EQ(scheduler->quitCount(), 1) << c.name;

        const auto stopped = metricsTagged("unattended-state-stopped");
        ASSERT_EQ(stopped.size(), 1u) << c.name;
        EXPECT_EQ(stopped[0].values.at("reason"), common::metrics::Value(std::string(c.name)));
        EXPECT_EQ(stopped[0].values.at("version"), common::metrics::Value(std::string("1.0.0.1")));
        EXPECT_EQ(application->uninstallNeeded(), c.uninstall) << c.name;
        EXPECT_EQ(application->cleanupNeeded(), c.uninstall) << c.name;
        // True for an update request alone.
        EXPECT_EQ(application->getResult(), c.type == UnattendedStopReasonType::UpdateRequest) << c.name;
        EXPECT_EQ(safeStore->hasValue("CredentialsStored"), !c.uninstall) << c.name;
        // The two ways exclude each other. An uninstall takes the agent's registration away and
        // unloads it, without a message to it. Any other reason leaves the registration alone and
        // sends the quit request synchronously.
        if (c.uninstall) {
            // launchd ends the agent.
            EXPECT_THAT(*launchJournal, ElementsAre("UnregisterAgent()", "UnloadAgent(1)")) << c.name;
            EXPECT_TRUE(sentToAgent().empty()) << c.name;
        } else {
            EXPECT_TRUE(launchJournal->empty()) << c.name;
            EXPECT_THAT(sentToAgent(), ElementsAre("sync:" + kQuitRequest)) << c.name;
        }
        EXPECT_EQ(ipc->stops, 1) << c.name;
        // "destroyed" is already there while the application is still in scope: the quit itself
        // releases the session controller, it does not wait for the application's destructor.
        EXPECT_THAT(*sessionJournal, ElementsAre("startUnattendedUpdateChecking()",
                                                 "startSession(wss://backend.test/ws)", "destroyed"))
            << c.name;
    }
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Info, "Quit with reason: UninstallRequest"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Info, "Application quitting (UninstallRequest)"), 1u);
    // The log capture spans the whole loop, so there is one such line per row, eleven in all.
    EXPECT_EQ(logged(ILogger::Level::Info, "Over and out."), std::size(cases));
}

// Covers an uninstall without and with a launched agent. The failing results are set from the
// start, but they matter only in the second half: in the first, listening() is never called, so
// launchd is not asked for anything.
TEST_F(UnattendedApplicationTest, AnUninstallBeforeTheAgentWasLaunchedLeavesTheAgentAlone) {
    FakeLaunchCtl::unregisterResult = false;
    FakeLaunchCtl::unloadResult = false;
    withPlatform = false;
    const auto application = make();
    ASSERT_TRUE(application->init());
    application->onSessionControllerDone(UnattendedStopReason(UnattendedStopReasonType::UninstallRequest));
    scheduler->advanceTicks(2);
    EXPECT_TRUE(launchJournal->empty());
    EXPECT_TRUE(sentToAgent().empty());
    EXPECT_TRUE(application->uninstallNeeded());

    // With the agent launched, a failing unregistration is only warned of.
    scheduler = testsupport::VirtualTimeScheduler::create();
    handlerQueue = scheduler->getTaskQueue("ApplicationHandler");
    const auto second = make();
    // Launches the agent, which is the only thing that makes this half touch launchd. The second
    // daemon is never initialised, and its quit works all the same.
    ipc->listening("Unattended");
    second->onSessionControllerDone(UnattendedStopReason(UnattendedStopReasonType::UninstallRequest));
    scheduler->advanceTicks(2);
    EXPECT_EQ(scheduler->quitCount(), 1);
    capture.stop();
    // Both warnings are expected: the unload is still tried after the unregistration has failed,
    // and neither failure keeps the daemon from quitting.
    EXPECT_EQ(logged(ILogger::Level::Warning, "Could not unregister UI agent."), 1u);
    EXPECT_EQ(logged(ILogger::Level::Warning, "Could not unload UI agent."), 1u);
}

// Both requests arrive before the scheduler advances. The agent's quit request comes first and
// counts as ProcessCheckerInitiatedStop, so the later uninstall must change nothing: credentials
// stay, uninstallNeeded() stays false, and there is one metric and one IPC stop.
TEST_F(UnattendedApplicationTest, TheFirstReasonWins) {
    ASSERT_TRUE(safeStore->setValue("CredentialsStored", "1"));
    const auto application = make();
    ASSERT_TRUE(application->init());
    ipc->receive(helper::ApplicationType::UnattendedUi, kQuitRequest);
    application->onSessionControllerDone(UnattendedStopReason(UnattendedStopReasonType::UninstallRequest));
    scheduler->advanceTicks(3);
    EXPECT_EQ(scheduler->quitCount(), 1);
    EXPECT_FALSE(application->uninstallNeeded());
    EXPECT_TRUE(safeStore->hasValue("CredentialsStored"));
    const auto stopped = metricsTagged("unattended-state-stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].values.at("reason"), common::metrics::Value(std::string("ProcessCheckerInitiatedStop")));
    EXPECT_EQ(ipc->stops, 1);
    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Info, "Application quitting (ProcessCheckerInitiatedStop)"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Info, "Over and out."), 1u);
}

TEST_F(UnattendedApplicationTest, OnlyTheAgentAndTheProcessCheckerMayEndTheDaemon) {
    const auto application = make();
    ASSERT_TRUE(application->init());
    // Roles that are not this daemon's agent in normal mode. CustomerAttendedAppUi is among them
    // here, although it is the accepted agent in offline mode.
    for (const auto role : {helper::ApplicationType::Attended, helper::ApplicationType::AttendedUi,
                            helper::ApplicationType::CustomerAttendedAppUi, helper::ApplicationType::Unknown}) {
        ipc->receive(role, kQuitRequest);
        ipc->receive(role, IpcMessage::ToString(messages::AllPermissionsGranted{}));
        ipc->receiveSynchronous(role, kQuitRequest);
    }
    scheduler->advanceTicks(3);
    EXPECT_EQ(scheduler->quitCount(), 0);
    // Still just the two calls made by init, so the permission notices of the wrong roles were
    // dropped as well.
    EXPECT_THAT(*sessionJournal, ElementsAre("startUnattendedUpdateChecking()", "startSession(wss://backend.test/ws)"));

    ipc->receive(helper::ApplicationType::UnattendedUi, IpcMessage::ToString(messages::AllPermissionsGranted{}));
    EXPECT_EQ(sessionJournal->back(), "allPermissionsAreGranted()");
    ipc->receiveSynchronous(helper::ApplicationType::ProcessChecker, kQuitRequest);
    scheduler->advanceTicks(2);
    EXPECT_EQ(scheduler->quitCount(), 1);
    capture.stop();
    // Two, because Attended sent its quit request once on each path, plain and synchronous.
    EXPECT_EQ(logged(ILogger::Level::Warning, "QuitRequest from Attended ignored"), 2u);
    EXPECT_EQ(logged(ILogger::Level::Info, "Quit with reason: ProcessCheckerInitiatedStop"), 1u);
}

// The mode decides which role counts as the agent. Offline, the notice of UnattendedUi is ignored
// and that of CustomerAttendedAppUi becomes an EndSession event on the bus. This is settled at
// construction, as init is never called.
TEST_F(UnattendedApplicationTest, TheAgentsRebootNoticeEndsTheLogonSession) {
    // Declared before the subscription whose handler writes to it, so it is destroyed after it.
    std::vector<common::events::LogonSessionChangeType> changes;
    const auto subscription = common::events::IEventBus::instance().subscribe<common::events::LogonSessionChangeEvent>(
        [&](const std::shared_ptr<common::events::LogonSessionChangeEvent>& event) {
            changes.push_back(event->change());
        });
    params.values["Offline"] = "1";
    const auto application = make();
    ipc->receive(helper::ApplicationType::UnattendedUi, IpcMessage::ToString(messages::RebootByUser{}));
    EXPECT_TRUE(changes.empty());
    ipc->receiveSynchronous(helper::ApplicationType::CustomerAttendedAppUi,
                            IpcMessage::ToString(messages::RebootByUser{}));
    EXPECT_THAT(changes, ElementsAre(common::events::LogonSessionChangeType::EndSession));
}

// The bare text from the logger's socket is wrapped with its origin and the installation id, then
// handed to the session controller as a fatal error.
TEST_F(UnattendedApplicationTest, LoggerProcessErrorsGoToTheBackend) {
    const auto application = make();
    application->onLocalSocketMessage("queue full");
    EXPECT_THAT(*sessionJournal, ElementsAre("onFatalErrorOccured(EventBlockSenderFailed in UnattendedApplication. "
                                             "Error: queue full InstallationId: Inst4711ab)"));
}

TEST_F(UnattendedApplicationTest, TheAgentIsRegisteredAnewAndLoaded) {
    const std::string program = (common::util::getExecutablePath() / "KelvoroRemoteSupportUnattended").string();
    // The journal entry expected for a registration, with the program's full path and its folder
    // as the first two arguments.
    const std::string registered =
        "RegisterAgent(" + program + ", " + common::util::getExecutablePath().string() + ", 0, 0)";
    using Load = common::ILaunchCtl::LoadAgentResult;
    using Register = common::ILaunchCtl::RegisterAgentResult;
    // An agent that is already registered is unloaded first and then registered again. Of the
    // registration results only Failed stops the launch before LoadAgent(); even
    // AgentAlreadyRegistered and DaemonAlreadyRegistered go on to load.
    const struct {
        bool alreadyRegistered;
        Register registerResult;
        Load loadResult;
        Journal calls;
        // The log line the row must produce, also used to name the row in a failure. A load result
        // without a name, here 9, leaves the text after the colon empty.
        const char* line;
    } cases[] = {
        {false, Register::RegisteredSystemWide, Load::Loaded,
         {"Create(UnattendedUi)", "isAgentRegistered()", registered, "LoadAgent()"},
         "Successfully loaded UnattendedUI agent!"},
        {true, Register::RegisteredForUser, Load::PathNotFound,
         {"Create(UnattendedUi)", "isAgentRegistered()", "UnloadAgent(1)", registered, "LoadAgent()"},
         "Couldn't load UnattendedUI agent: PathNotFound"},
        {false, Register::AgentAlreadyRegistered, Load::CannotGetUsers,
         {"Create(UnattendedUi)", "isAgentRegistered()", registered, "LoadAgent()"},
         "Couldn't load UnattendedUI agent: CannotGetUsers"},
        {false, Register::DaemonAlreadyRegistered, Load::LoadFailed,
         {"Create(UnattendedUi)", "isAgentRegistered()", registered, "LoadAgent()"},
         "Couldn't load UnattendedUI agent: LoadFailed"},
        {false, Register::RegisteredSystemWide, Load::CannotLoadForEveryUser,
         {"Create(UnattendedUi)", "isAgentRegistered()", registered, "LoadAgent()"},
         "Couldn't load UnattendedUI agent: CannotLoadForEveryUser"},
        {false, Register::RegisteredSystemWide, static_cast<Load>(9),
         {"Create(UnattendedUi)", "isAgentRegistered()", registered, "LoadAgent()"}, "Couldn't load UnattendedUI agent: "},
        {false, Register::Failed, Load::Loaded, {"Create(UnattendedUi)", "isAgentRegistered()", registered},
         "Couldn't register UnattendedUI agent!"},
    };
    const auto application = make();
    for (const auto& c : cases) {
        FakeLaunchCtl::agentRegistered = c.alreadyRegistered;
        FakeLaunchCtl::registerResult = c.registerResult;
        FakeLaunchCtl::loadResult = c.loadResult;
        launchJournal->clear();
        // The same daemon listens once per row, and each time it goes through the whole launch
        // again.
        ipc->listening("Unattended");
        EXPECT_EQ(*launchJournal, c.calls) << c.line;
    }
    capture.stop();
    for (const auto& c : cases) {
        // rfind with position 0 tests for a prefix: the one success line is logged as Info, all
        // others as Error.
        const bool success = std::string(c.line).rfind("Successfully", 0) == 0;
        // The row for 9 relies on whole lines being compared. Its text is the beginning of all
        // five load errors, so counting partial matches would give 5 instead of 1.
        EXPECT_EQ(logged(success ? ILogger::Level::Info : ILogger::Level::Error, c.line), 1u) << c.line;
    }
}

}  // namespace
}  // namespace quillon::unattended
