/*
 * Connects the daemon, the controller and the system's events, with the queue "App" as their
 * meeting point. init() takes the lock, starts IPC and the watch over the daemon, then subscribes
 * to the permission event and creates the controller last. Incoming text is checked for its
 * sender, parsed and queued for the controller; outgoing requests come back through the delegate
 * methods and go to the peer role, either waiting for the result or not. The quit paths, from the
 * menu, the controller, the watch and the destructor, meet in the quit sequence, which calls
 * releaseComponents() to take the parts down.
 */
#include "unattended/uiagent/application/UnattendedUiApplication.h"

#include "unattended/sharedui/IRebootListener.h"
#include "unattended/uiagent/controller/IUnattendedUiProvider.h"

#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/permissions/PermissionRequester.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Version.h"
#include "interprocess/PayloadMasking.h"

#include <boost/filesystem/path.hpp>

#include <utility>

namespace quillon::unattended {

namespace {

namespace ipc = interprocess::ipcmessages;
using helper::ApplicationType;
using Priority = common::ITaskQueue::TaskPriority;

constexpr const char* kParameterFile = "unattended.json";

// Payloads are masked before they reach the log; log lines for outgoing messages should take their
// text from here.
std::string maskedText(const interprocess::IpcMessage& message) {
    return interprocess::maskPayload(interprocess::IpcMessage::ToString(message));
}

}  // namespace

// Initialisation follows the order of declaration: the factories come before the watch that takes
// their clock, and the offline flag before the two roles derived from it. The quit sequence
// receives the queue and logger pointers while they are still empty; init() fills them.
UnattendedUiApplication::UnattendedUiApplication(const Arguments& arguments, common::ITaskScheduler& scheduler,
                                                 common::IParams& params, IUnattendedUiProvider* provider,
                                                 common::uihandler::UiComponentFactories factories)
    : IUnattendedUiApplication(arguments, params),
      _scheduler(scheduler),
      _factories(std::move(factories)),
      _daemon(_factories.clock),
      _offline(params.getValueAs<bool>("Offline", false)),
      _own(_offline ? ApplicationType::CustomerAttendedAppUi : ApplicationType::UnattendedUi),
      _peer(_offline ? ApplicationType::CustomerAttendedApp : ApplicationType::Unattended),
      _provider(provider),
      _end(scheduler, _queue, _logger, [this] { releaseComponents(); }) {}

UnattendedUiApplication::~UnattendedUiApplication() {
    quit();
    // The reboot listener and the event connections call back into this object, so they are cut
    // before the controller and the IPC controller go.
    _rebootListener.reset();
    _connections.clear();
    _controller.reset();
    _ipcController.reset();
}

bool UnattendedUiApplication::init() {
    const std::string installationId = _params.getValue("InstallationId", "");
    const boost::filesystem::path workingPath = common::util::getWorkingPath();

    // Queue and logger come first because the callbacks registered further down use both.
    _queue = _scheduler.getTaskQueue("App");
    _logger = common::ILogger::create("UnattendedUi");
    _logger->info("unattended starting (%s) =========================================", common::util::kProgramVersion);
    _logger->info("language: '%s'", _params.getValue("Lang", "").c_str());
    _logger->info("working path: '%s'", workingPath.string().c_str());

    // The lock is per installation: an id of "abc" gives "abc.lck" in the working path, so agents
    // of different installations can run side by side, while a second one of the same installation
    // ends here.
    if (!_factories.runOnceGuard(workingPath / (installationId + ".lck"))) {
        _logger->warning("same process already running");
        return false;
    }
    _factories.crashHandler(_params, "UnattendedUi", {{kParameterFile, (workingPath / kParameterFile).string()}});

    _ipcController = _factories.ipcController(helper::ToString(_own), installationId, _scheduler);
    _ipcController->subscribe(this);
    // A failed start does not end init(); the result goes to the watch, which handles it like a
    // daemon out of reach.
    const bool ipcStarted = _ipcController->start();
    _ipcController->connectToService(helper::ToString(_peer), [](bool) {});
    _daemon.start(ipcStarted, _scheduler, *_logger, [this] {
        // Queued, so that the watch's callback does not itself run the quit that later stops the
        // watch. Unregistering comes before quitting, while the logger still works.
        _queue->push(
            [this](bool&, common::ITaskQueue::TaskId) {
                unregisterYourself();
                quit();
            },
            0, Priority::Normal);
    });

    // Before the requester, which tells at once when all are granted.
    _connections.emplace_back(common::events::IEventBus::instance().subscribeAndNotify<common::events::AllPermissionsGranted>(
        this, &UnattendedUiApplication::onAllPermissionsGranted));
    // The provider is dereferenced by the permission check and by the controller's creation below,
    // so a null one has to stop here.
    if (_provider == nullptr) {
        _logger->error("Ui provider could not be created properly.");
        return false;
    }
    startCheckingPermissions();

    _rebootListener = IRebootListener::create([this] {
        // Ahead of the queued work of lower priority.
        _queue->push(
            [this](bool&, common::ITaskQueue::TaskId) {
                _logger->info("sending reboot message to unattended");
                onControllerRequestIpcMessage(ipc::RebootByUser{});
            },
            0, Priority::High);
    });
    // Until this point the connection handlers find no controller, which is why they test for it.
    _controller = IController::create(*_provider);
    _controller->setDelegate(this);
    return true;
}

void UnattendedUiApplication::startCheckingPermissions() {
    auto requester = std::make_unique<common::PermissionRequester>(_scheduler.getTaskQueue("permissionRequester"));
    // With everything granted the requester is dropped on return and no dialog appears. Otherwise
    // the dialog takes it over, so that the checking lasts beyond this method.
    if (!requester->areAllPermissionsGranted()) {
        requester->startCheckingPermissions();
        _provider->getPermissionRequestDialog(std::move(requester));
    }
}

void UnattendedUiApplication::onAllPermissionsGranted(
    const std::shared_ptr<const common::events::AllPermissionsGranted>& /*event*/) {
    // After destroy() logging has stopped and the IPC controller is gone, so a late event is
    // dropped.
    if (_end.isDestroyed()) {
        return;
    }
    _logger->info("Got all permissions, telling unsttended service");
    onControllerRequestAsyncIpcMessage(ipc::AllPermissionsGranted{});
}

void UnattendedUiApplication::onIpcClientConnected(const std::string& name) {
    _logger->trace("IPC Connected: '%s'", name.c_str());
    _daemon.connected();
    if (_controller) {
        _controller->daemonConnectionChanged(true);
    }
}

void UnattendedUiApplication::onIpcClientDisconnected(const std::string& name) {
    _logger->trace("IPC Disconnected: '%s'", name.c_str());
    if (_controller) {
        _controller->daemonConnectionChanged(false);
    }
    // Given up, the watch ends the agent.
    if (!_daemon.lost()) {
        // The new attempt is queued rather than made inside the IPC controller's own disconnect
        // callback.
        _queue->push(
            [this](bool&, common::ITaskQueue::TaskId) {
                _ipcController->connectToService(helper::ToString(_peer), [](bool) {});
            },
            0, Priority::Normal);
    }
}

void UnattendedUiApplication::onIpcClientMessageReceived(const ApplicationType& sender, const std::string& text) {
    // The level is tested first so that masking and cleaning the text cost nothing when trace is
    // off.
    if (_logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("ipc json received: '%s'", common::foreignTextForLog(interprocess::maskPayload(text)).c_str());
    }
    receive(sender, text, false);
}

void UnattendedUiApplication::onIpcClientSynchronousMessageReceived(const ApplicationType& sender,
                                                                    const std::string& text) {
    if (_logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("synchronous ipc message received: '%s'",
                       common::foreignTextForLog(interprocess::maskPayload(text)).c_str());
    }
    receive(sender, text, true);
}

void UnattendedUiApplication::receive(const ApplicationType& sender, const std::string& text, bool synchronous) {
    // Only the role chosen at construction is heard. Offline that is CustomerAttendedApp, so a
    // message from Unattended is ignored even if it is well formed.
    if (sender != _peer) {
        const char* name = helper::ToString(sender);
        // The role's name can be null, and a null pointer must not reach the %s.
        _logger->warning("ipc message from %s ignored", name != nullptr ? name : "an unknown role");
        return;
    }
    auto message = interprocess::IpcMessage::FromString(text);
    if (!message) {
        // Never read as a request of some default kind.
        _logger->warning("ipc message dropped: it cannot be read");
        return;
    }
    _queue->push(
        [this, message = std::move(*message), synchronous](bool&, common::ITaskQueue::TaskId) {
            // The controller may have been released between the push and this run.
            if (!_controller) {
                return;
            }
            if (synchronous) {
                _controller->dispatchSynchronousIpcMessage(message);
            } else {
                _controller->dispatchIpcMessage(message);
            }
        },
        0, Priority::Normal);
}

// True only when an IPC controller exists and the synchronous send reports success; before init()
// or after the release the answer is simply false.
bool UnattendedUiApplication::onControllerRequestIpcMessage(const interprocess::IpcMessage& message) const {
    if (_logger && _logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("IPC request queue json: '%s'", maskedText(message).c_str());
    }
    // Never resent: the caller tells the user what did not arrive.
    return _ipcController && _ipcController->synchronousSend(_peer, interprocess::IpcMessage::ToString(message));
}

// The counterpart without a result: when there is no IPC controller the message is dropped and the
// caller is not told.
void UnattendedUiApplication::onControllerRequestAsyncIpcMessage(const interprocess::IpcMessage& message) const {
    if (_logger && _logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("IPC async request queue json: '%s'", maskedText(message).c_str());
    }
    if (_ipcController) {
        _ipcController->send(_peer, interprocess::IpcMessage::ToString(message));
    }
}

void UnattendedUiApplication::onControllerRequestQuit() { quit(); }

void UnattendedUiApplication::closeRequest() {
    if (_logger) {
        _logger->info("close requested...");
    }
    quit();
}

void UnattendedUiApplication::quit() {
    _end.quit();
}

void UnattendedUiApplication::destroy() {
    _end.destroy();
}

void UnattendedUiApplication::releaseComponents() {
    // The watch stops first, so that it does not give up on the daemon during the teardown. The
    // controller goes before the IPC controller its requests pass through, and stopIpc() needs
    // that object still alive, so the reset is last.
    _daemon.stop();
    _controller.reset();
    common::uihandler::stopIpc(_ipcController.get(), *this);
    _ipcController.reset();
}

void UnattendedUiApplication::unregisterYourself() {
    // The launch agent's label is the online role's, offline too.
    const auto launchControl = _factories.launchControl(helper::ToString(ApplicationType::UnattendedUi));
    // A missing launch control and a failed removal end in the same error line; neither keeps the
    // caller from quitting.
    if (launchControl && launchControl->UnregisterAgent()) {
        _logger->info("Unattended UI agent successfully removed.");
    } else {
        _logger->error("Could not remove unattended UI agent.");
    }
}

}  // namespace quillon::unattended
