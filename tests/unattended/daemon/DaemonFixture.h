/*
 * Lets a test build the daemon's application on virtual time and read afterwards, as ordered
 * texts, what it asked of its collaborators. The application creates its doubles through the
 * lambdas of factories() and owns them, while the fixture keeps raw pointers to some of them. The
 * doubles defined here write to journals shared with the fixture, so even the entries of their
 * destructors can be read once they are gone. Switches such as ipcStarts are read when a double is
 * created, so they must be set before that. The lambdas refer to the fixture, which must therefore
 * outlive the application.
 */
#pragma once

// The daemon's application with recording doubles of its IPC controller, its
// session controller, the agent's launch control and the service application
// of a session inside the daemon.
#include "unattended/daemon/UnattendedApplication.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/events/IEventBus.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "common/safestore/ISafeStore.h"
#include "common/session/AttendedStopReason.h"
#include "common/util/ApplicationPaths.h"
#include "interprocess/IpcMessage.h"
#include "network/environment/EventLoopEnvironment.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/RecordingConnectionController.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace quillon::unattended {

using common::ILogger;
using common::UnattendedStopReason;
using common::UnattendedStopReasonType;
using interprocess::IpcMessage;
using ::testing::ElementsAre;
namespace messages = interprocess::ipcmessages;
using Journal = std::vector<std::string>;

// Keeps the parts it was created with as a public member, so a test can reach what the application
// handed over.
class RecordingSessionController final : public ISessionController {
public:
    RecordingSessionController(SessionControllerParts parts, std::shared_ptr<Journal> journal)
        : parts(std::move(parts)), _journal(std::move(journal)) {}
    // The entry lets a test check when the application drops the controller in relation to its
    // other calls.
    ~RecordingSessionController() override { _journal->push_back("destroyed"); }

    void startSession(const std::string& url) override { _journal->push_back("startSession(" + url + ")"); }
    void startUnattendedUpdateChecking() override { _journal->push_back("startUnattendedUpdateChecking()"); }
    void rcSessionStarted() override { _journal->push_back("rcSessionStarted()"); }
    // The entry is written before the hook runs, so whatever the hook sets off appears after it in
    // the journal. Without a hook the call is only recorded.
    void rcSessionEnded() override {
        _journal->push_back("rcSessionEnded()");
        if (onSessionEnded) {
            onSessionEnded();
        }
    }
    void stopSession(UnattendedStopReasonType type) override {
        _journal->push_back(std::string("stopSession(") + common::toString(type) + ")");
    }
    void requestReconnect() override { _journal->push_back("requestReconnect()"); }
    void allPermissionsAreGranted() override { _journal->push_back("allPermissionsAreGranted()"); }
    void onFatalErrorOccured(const std::string& error) override {
        _journal->push_back("onFatalErrorOccured(" + error + ")");
    }

    SessionControllerParts parts;
    std::function<void()> onSessionEnded;

private:
    std::shared_ptr<Journal> _journal;
};

// The attended service application of a session inside the daemon: it
// records what it is asked and, at the end of its quit (once), calls its
// delegate as the real one does for the stop reason's flags (an uninstall:
// the session is over; neither that nor "no restart": build it again; a
// reboot: nothing). As the real one, a stop returns once the session's end is
// on its way, and the quit follows from a task of its own.
class RecordingServiceApplication final : public service::IServiceApplication {
public:
    // SessionFromUA is read during construction, so the first entry shows whether it was set
    // before the service was built. If it is missing, the entry reads "created(SessionFromUA=)".
    RecordingServiceApplication(const Arguments& arguments, common::IParams& params, std::shared_ptr<Journal> journal,
                                bool initSucceeds, std::unique_ptr<common::ITaskQueue> queue)
        : IServiceApplication(arguments, params),
          _journal(std::move(journal)),
          _initSucceeds(initSucceeds),
          _queue(std::move(queue)) {
        _journal->push_back("created(SessionFromUA=" + params.getValue("SessionFromUA", "") + ")");
    }
    ~RecordingServiceApplication() override { _journal->push_back("service destroyed"); }

    bool init() override {
        _journal->push_back("init()");
        return _initSucceeds;
    }
    void quitWithReason(const common::AttendedStopReason& reason) override {
        // A second quit leaves no entry and does not reach the delegate. The flag is set before
        // the delegate is called, so a quit requested from within that callback ends here too.
        if (_quitting) {
            return;
        }
        _quitting = true;
        _journal->push_back(std::string("quitWithReason(") + common::toString(reason.type()) + ")");
        // Without a delegate the quit is still recorded and still counts as the one quit.
        if (!hasDelegate()) {
            return;
        }
        // Uninstall is tested first and wins: a reason with both flags leads to applicationQuit().
        // With "no restart" alone neither call is made, and with neither flag the delegate is
        // asked to build the session again.
        if (reason.uninstall()) {
            getDelegate()->applicationQuit();
        } else if (!reason.noRestart()) {
            getDelegate()->applicationRestartNeeded();
        }
    }
    void startSession() override {}
    // Only the entry is written at once; the quit waits for the queue. The journal therefore shows
    // stopSession(...) first and quitWithReason(...) after the scheduler has run. The reason is
    // copied into the task, because the caller's object may be gone by then.
    void stopSession(const common::AttendedStopReason& reason) override {
        _journal->push_back(std::string("stopSession(") + common::toString(reason.type()) + ")");
        _queue->push([this, reason](bool&, common::ITaskQueue::TaskId) { quitWithReason(reason); }, 0,
                     common::ITaskQueue::TaskPriority::Normal);
    }
    // Opens the protected parameters of the base class to a test, which can then see what the
    // session was given.
    common::IParams& sessionParams() { return _params; }

private:
    std::shared_ptr<Journal> _journal;
    bool _initSucceeds;
    bool _quitting = false;
    std::unique_ptr<common::ITaskQueue> _queue;
};

// Stands in for the launch control of the agent. The methods for the daemon itself return fixed
// answers and leave no entry, so the journal holds only creations and agent calls.
class FakeLaunchCtl final : public common::ILaunchCtl {
public:
    // Creation is recorded as well, so a test sees how often the application asks for a launch
    // control and with which id.
    FakeLaunchCtl(std::string uniqueId, std::shared_ptr<Journal> journal) : _journal(std::move(journal)) {
        _journal->push_back("Create(" + uniqueId + ")");
    }
    bool canWriteLaunchDaemonsFolder() override { return true; }
    bool RegisterDaemon(const boost::filesystem::path&, const boost::filesystem::path&,
                        const std::vector<std::string>&) override {
        return true;
    }
    RegisterAgentResult RegisterAgent(const boost::filesystem::path& program, const boost::filesystem::path& folder,
                                      const std::vector<std::string>& arguments, bool loginWindow) override {
        // Of the arguments only their number is recorded, and the flag appears as 0 or 1: three
        // arguments for the login window end in ", 3, 1)".
        _journal->push_back("RegisterAgent(" + program.string() + ", " + folder.string() + ", " +
                            std::to_string(arguments.size()) + ", " + std::to_string(loginWindow) + ")");
        return registerResult;
    }
    bool isDaemonRegistered() override { return false; }
    bool isAgentRegistered() override {
        // The question is recorded like an action, so an exact comparison of the journal has to
        // include it. The answer does not follow from earlier calls: after RegisterAgent() it is
        // still false unless the test sets it.
        _journal->push_back("isAgentRegistered()");
        return agentRegistered;
    }
    bool UnregisterDaemon() override { return true; }
    bool UnregisterDaemon(const std::string&) override { return true; }
    bool UnregisterAgent() override {
        _journal->push_back("UnregisterAgent()");
        return unregisterResult;
    }
    bool LoadDaemon() override { return true; }
    LoadAgentResult LoadAgent() override {
        _journal->push_back("LoadAgent()");
        return loadResult;
    }
    bool UnloadDaemon(bool) override { return true; }
    bool UnloadAgent(bool deleteConfig) override {
        _journal->push_back("UnloadAgent(" + std::to_string(deleteConfig) + ")");
        return unloadResult;
    }
    std::string GetLaunchServicesConfigLabel(LaunchType) const override { return ""; }

    // The answers are static because the application creates the object itself, so a test can set
    // them before any instance exists. They outlast a test, which is why the fixture's constructor
    // resets them.
    static inline bool agentRegistered = false;
    static inline RegisterAgentResult registerResult = RegisterAgentResult::RegisteredSystemWide;
    static inline LoadAgentResult loadResult = LoadAgentResult::Loaded;
    static inline bool unregisterResult = true;
    static inline bool unloadResult = true;

private:
    std::shared_ptr<Journal> _journal;
};

// Switches the current folder of the whole process for the lifetime of the object and then returns
// to the one before.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder) : _previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(_previous); }

private:
    std::filesystem::path _previous;
};

// Copies the characters without a terminator: "ab" becomes the two bytes 0x61 and 0x62.
inline std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Built by the message code itself, so it can be compared directly with the payload of a recorded
// message.
inline const std::string kQuitRequest = IpcMessage::ToString(messages::QuitRequest{true, false});

class UnattendedApplicationTest : public ::testing::Test {
protected:
    UnattendedApplicationTest() {
        // HostId and Salt hold the same two texts that safeStore is created with below, so change
        // them in both places.
        params.values = {{"InstallationId", "Inst4711ab"}, {"WebsiteUrl", "wss://backend.test/ws"},
                         {"BaseUrl", "https://backend.test"}, {"HostName", "mac-mini"}, {"ServiceName", "svc"},
                         {"Lang", "de"}, {"LastUpdateVersion", "0.9"}, {"HostId", "hostid-secret"},
                         {"Salt", "Zx0iU5hQ8zSd8VhE"}, {"CompanyToken", "company-secret"}};
        // These values are shared by all instances and would otherwise carry over from the test
        // that ran before.
        FakeLaunchCtl::agentRegistered = false;
        FakeLaunchCtl::registerResult = common::ILaunchCtl::RegisterAgentResult::RegisteredSystemWide;
        FakeLaunchCtl::loadResult = common::ILaunchCtl::LoadAgentResult::Loaded;
        FakeLaunchCtl::unregisterResult = true;
        FakeLaunchCtl::unloadResult = true;
    }

    UnattendedComponentFactories factories() {
        UnattendedComponentFactories made;
        made.ipcController = [this](const std::string& address, const std::string& prefix,
                                    common::ITaskScheduler&) -> std::unique_ptr<interprocess::IIpcController> {
            ipcJournal->push_back(address + " " + prefix);
            auto controller = std::make_unique<testsupport::RecordingIpcController>();
            // The switch is copied at creation, so changing ipcStarts later has no effect on a
            // controller that already exists.
            controller->startSucceeds = ipcStarts;
            // The application owns the controller, so this pointer is valid only as long as the
            // application keeps it. A later creation replaces it; the same holds for session and
            // service below.
            ipc = controller.get();
            return controller;
        };
        made.sessionController = [this](SessionControllerParts parts) -> std::unique_ptr<ISessionController> {
            auto controller = std::make_unique<RecordingSessionController>(std::move(parts), sessionJournal);
            session = controller.get();
            return controller;
        };
        made.launchControl = [this](const std::string& uniqueId) -> std::unique_ptr<common::ILaunchCtl> {
            return std::make_unique<FakeLaunchCtl>(uniqueId, launchJournal);
        };
        made.serviceApplication = [this](const common::IApplication::Arguments& arguments,
                                         common::ITaskScheduler& taskScheduler,
                                         common::IParams& sessionParams, QtCorePlatform*,
                                         std::shared_ptr<extension::EventLoopEnvironment>,
                                         std::shared_ptr<common::metrics::IMetricsCollector>, common::ISafeStore*,
                                         std::unique_ptr<common::IConnectionController> connection)
            -> std::shared_ptr<service::IServiceApplication> {
            // Only the presence of a connection is recorded. The lambda does not pass it on, so it
            // is destroyed on return.
            serviceJournal->push_back(connection ? "with its connection" : "without a connection");
            // The queue comes from the scheduler the application passes in, so the quit that
            // follows a stop runs when that scheduler is advanced.
            auto application = std::make_shared<RecordingServiceApplication>(
                arguments, sessionParams, serviceJournal, serviceInitSucceeds,
                taskScheduler.getTaskQueue("ServiceApplication"));
            service = application.get();
            return application;
        };
        made.sessionConnection = [](common::ILogger&, common::ITaskScheduler&,
                                    const std::shared_ptr<extension::EventLoopEnvironment>&,
                                    QtCorePlatform*) -> std::unique_ptr<common::IConnectionController> {
            return std::make_unique<testsupport::RecordingConnectionController>();
        };
        return made;
    }

    // Creates the daemon without starting it. The factories are made anew for each call, so a test
    // can build several daemons in turn; they share the journals, and the raw pointers refer to
    // the doubles created last. The platform stays with the fixture and is passed as null when
    // withPlatform is false.
    std::unique_ptr<UnattendedApplicationMac> make() {
        return std::make_unique<UnattendedApplicationMac>(
            common::IApplication::Arguments{"daemon"}, *scheduler, params, withPlatform ? platform.get() : nullptr,
            environment, metrics,
            safeStore.get(), std::make_unique<testsupport::RecordingConnectionController>(), factories());
    }

    // Copies the matching records from a snapshot, so the result does not change while the
    // application goes on reporting.
    std::vector<common::metrics::Record> metricsTagged(const std::string& tag) const {
        std::vector<common::metrics::Record> found;
        for (const auto& record : metrics->snapshot()) {
            if (record.tag == tag) {
                found.push_back(record);
            }
        }
        return found;
    }
    std::size_t logged(ILogger::Level level, const std::string& message) const {
        return testsupport::countLogged(capture.sink(), level, message);
    }
    // The IPC messages sent to the agent's role, as "sync:"/"send:" and text.
    std::vector<std::string> sentToAgent(helper::ApplicationType role = helper::ApplicationType::UnattendedUi) const {
        std::vector<std::string> sent;
        for (const auto& message : ipc->sent) {
            if (message.role == role) {
                sent.push_back((message.synchronous ? "sync:" : "send:") + message.payload);
            }
        }
        return sent;
    }

    // Declared first and so destroyed last, which keeps the log captured while the other members
    // are taken down.
    testsupport::LogCapture capture{ILogger::Level::Trace};
    testsupport::TempDir folder;
    // Declared after the folder, so the process leaves it before it is deleted.
    ScopedWorkingFolder workingFolder{folder.path()};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The skeleton's own queue outlives the application's, as in the process.
    std::unique_ptr<common::ITaskQueue> handlerQueue = scheduler->getTaskQueue("ApplicationHandler");
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    // Uses the scheduler and the credentials, so it has to stay below both.
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "unattended_daemon_tests", "en");
    std::shared_ptr<extension::EventLoopEnvironment> environment = std::make_shared<extension::EventLoopEnvironment>();
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    testsupport::MemoryParams params;
    testsupport::MemoryParams storeParams;
    // Works on parameters of its own, so what the store writes does not turn up among the daemon's
    // parameters.
    std::unique_ptr<common::ISafeStore> safeStore =
        common::ISafeStore::create(storeParams, bytes("hostid-secret"), bytes("Zx0iU5hQ8zSd8VhE"));
    bool ipcStarts = true;
    // The quit stops the platform: tests that quit several daemons give them
    // none.
    bool withPlatform = true;
    // The journals are shared with the doubles, so an entry written from a destructor still has a
    // place to go, whichever side is destroyed first.
    std::shared_ptr<Journal> ipcJournal = std::make_shared<Journal>();
    std::shared_ptr<Journal> sessionJournal = std::make_shared<Journal>();
    std::shared_ptr<Journal> launchJournal = std::make_shared<Journal>();
    std::shared_ptr<Journal> serviceJournal = std::make_shared<Journal>();
    bool serviceInitSucceeds = true;
    // These three stay null until the application has asked the factory for the double concerned.
    RecordingServiceApplication* service = nullptr;
    testsupport::RecordingIpcController* ipc = nullptr;
    RecordingSessionController* session = nullptr;
};

}  // namespace quillon::unattended
