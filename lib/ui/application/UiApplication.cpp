/*
 * Carries the attended user interface from start to shutdown. init takes the single-instance
 * guard, starts IPC and the watch on the service, and then builds the components around the window
 * provider; a false result means the process should not run. A close request goes to the service
 * while it is connected, or becomes a quit posted to _queue; _end is given releaseComponents as
 * its clean-up step. Messages to the service pass through sendToService.
 */
#include "ui/application/UiApplication.h"

#include "ui/application/DisplayChangedMessage.h"
#include "ui/application/UiApplicationParams.h"
#include "ui/clipboard/Clipboard.h"
#include "ui/controller/UiController.h"
#include "ui/screenlock/IScreenLockNotificationListener.h"
#include "ui/view/IAppletUiProvider.h"
#include "unattended/sharedui/IRebootListener.h"

#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/launchd/ILaunchCtl.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Utf.h"
#include "interprocess/IpcMessage.h"

#include <utility>

namespace quillon::ui {

namespace {

namespace ipc = interprocess::ipcmessages;
using helper::ApplicationType;

}  // namespace

// The provider is borrowed and may be null: init then fails, and the destructor and close test for
// it. The last display state begins as CustomerStarted with no monitor.
UiApplication::UiApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                             IAppletUiProvider* provider, common::uihandler::UiComponentFactories factories)
    : Application(arguments, params),
      _scheduler(scheduler),
      _factories(std::move(factories)),
      _service(_factories.clock),
      _end(scheduler, _queue, _logger, [this] { releaseComponents(); }),
      _provider(provider),
      _lastDisplayChanged(displayChangedMessage(ipc::ScreenShare::State::CustomerStarted)) {
    enterWorkFolder();
}

UiApplication::~UiApplication() {
    // Closed first, because the provider can outlive the application and was given handlers that
    // capture this.
    _callbacks.close();
    // The queue is finished by now, unless the run never got that far.
    quit();
    if (_provider != nullptr) {
        _provider->setApplicationCloser(nullptr);
    }
    // The sources of calls into this object go first. The screen-lock listener and the controller
    // were built on the IPC controller, so it is released last.
    _connections.clear();
    _rebootListener.reset();
    _screenLockListener.reset();
    _controller.reset();
    _ipcController.reset();
}

void UiApplication::enterWorkFolder() {
    const std::string workFolder = _params.getValue("WorkFolder", "");
    // An absent or empty WorkFolder means the application's main path. Either holds only until
    // init changes to the user's write path.
    common::util::setWorkingPath(workFolder.empty()
                                     ? common::util::getApplicationMainPath()
                                     : boost::filesystem::path(common::util::toWideString(workFolder)));
}

bool UiApplication::init() {
    const std::string installationId = _params.getValue("InstallationId", "");
    const boost::filesystem::path userWritePath = common::util::getUserWritePath();
    common::util::setWorkingPath(userWritePath);

    _logger = common::ILogger::create("UiApplication");
    _logger->info("ui starting %s", std::string(68, '=').c_str());
    _logger->info("application installation id: '%s'", installationId.c_str());

    // The installation id is part of the lock's name: id "a1" gives ui-a1.lck, so two
    // installations can run side by side but neither can run twice. Tested before IPC starts, so a
    // second process never registers under the same name.
    if (!_factories.runOnceGuard(userWritePath / ("ui-" + installationId + ".lck"))) {
        _logger->warning("same process already running");
        return false;
    }
    _factories.crashHandler(_params, "UiApplication", {});

    _ipcController = _factories.ipcController(helper::ToString(ApplicationType::AttendedUi), installationId, _scheduler);
    // Subscribed before the start, so that no early message is missed. A failed start does not end
    // init; the result is passed to the service watch below.
    _ipcController->subscribe(this);
    const bool ipcStarted = _ipcController->start();
    _ipcController->connectToService(helper::ToString(ApplicationType::Attended), [](bool) {});

    _queue = _scheduler.getTaskQueue("UiAppTask");
    _service.start(ipcStarted, _scheduler, *_logger, [this] {
        // Posted and not done in place, because quitting can lead to releaseComponents, which
        // stops the very service watch that is calling.
        post([this] {
            unregisterYourself();
            quit();
        });
    });
    _uiParams = std::make_unique<UiApplicationParams>(_params);
    _connections.emplace_back(common::events::IEventBus::instance().subscribeAndNotify<common::events::AllPermissionsGranted>(
        this, &UiApplication::onAllPermissionsGranted));

    // Must stay ahead of createComponents, which uses the provider without a test.
    if (_provider == nullptr) {
        _logger->error("Ui provider could not be created properly.");
        return false;
    }
    createComponents();
    // Applied after createComponents, so the provider already has its handlers and controller when
    // the pause begins.
    if (_params.getValueAs<bool>("CustomerPausedScreenSharing", false)) {
        _provider->forcePauseCustomerScreenSharing();
    }
    return true;
}

void UiApplication::createComponents() {
    _provider->setTitle(_uiParams->getTitle());
    _provider->setApplicationCloser(this);
    _provider->setConstructedHandler(_callbacks.wrap([this] { onWindowConstructed(); }));

    _clipboard = std::make_unique<Clipboard>(_scheduler.getTaskQueue("clipboard"));
    _clipboard->setDelegate(this);
    // This controller and the screen-lock listener take the IPC controller by reference, so init
    // has to create it first.
    _controller = std::make_unique<UiController>(*_provider, *_ipcController, _scheduler.getTaskQueue("UiController"),
                                                 common::ILogger::create("Controller"));
    _screenLockListener = IScreenLockNotificationListener::create(
        *_ipcController, common::ILogger::create("ScreenLockNotificationListener"));
    _rebootListener = unattended::IRebootListener::create([this] { rebootByUser(); });
}

void UiApplication::onAllPermissionsGranted(const std::shared_ptr<const common::events::AllPermissionsGranted>& /*event*/) {
    // The subscription lasts until the destructor, so the event can still arrive after the
    // shutdown.
    if (_end.isDestroyed()) {
        return;
    }
    _logger->info("Got all permissions, telling service");
    sendToService(ipc::AllPermissionsGranted{});
}

void UiApplication::rebootByUser() {
    if (_end.isDestroyed()) {
        return;
    }
    _logger->debug("sending reboot message to service");
    sendToService(ipc::RebootByUser{});
}

void UiApplication::quit() {
    _end.quit();
}

void UiApplication::destroy() {
    _end.destroy();
}

void UiApplication::releaseComponents() {
    // The watch stops first, so that it cannot ask for another quit during the release. The
    // controller goes before IPC is stopped, since it works on it.
    _service.stop();
    _controller.reset();
    _clipboard.reset();
    _uiParams.reset();
    // Kept until the application goes: the screen-lock listener holds it.
    common::uihandler::stopIpc(_ipcController.get(), *this);
}

void UiApplication::closeRequest(UiCloseType type) {
    switch (type) {
        case UiCloseType::CloseNow:
            // Posted so that the window layer's call can return before the quit takes its
            // components apart.
            post([this] { quit(); });
            break;
        case UiCloseType::EndSession:
            if (_service.isConnected()) {
                // The service answers with a QuitRequest.
                sendToService(ipc::CustomerCloseRequest{false});
            } else {
                // With no service connected no QuitRequest can come, so the application quits by
                // itself.
                post([this] { quit(); });
            }
            break;
        // An enumeration with a fixed underlying type can hold other numbers, such as 5; these are
        // ignored.
        default:
            break;
    }
}

void UiApplication::close(CloseParameters parameters) {
    if (_end.isDestroyed()) {
        return;
    }
    // The dialog answers later through the callback, so close returns at once, and a refusal
    // changes nothing. A confirmed close takes the EndSession path. Without a provider nobody can
    // be asked, and the close goes ahead.
    if (parameters.askConfirmation && _provider != nullptr) {
        _provider->showEndSessionConfirmationDialog(_callbacks.wrap([this](bool confirmed) {
            if (confirmed) {
                closeRequest(UiCloseType::EndSession);
            }
        }));
        return;
    }
    // Told before closeRequest, whose quit leads to IPC being stopped. With closeLocally false the
    // rebooting flag has no effect.
    if (parameters.closeLocally && parameters.rebooting) {
        rebootByUser();
    }
    closeRequest(parameters.closeLocally ? UiCloseType::CloseNow : UiCloseType::EndSession);
}

void UiApplication::unregisterYourself() {
    const auto launchControl = _factories.launchControl(helper::ToString(ApplicationType::AttendedUi));
    // A missing launch control and a failed removal are both just logged; the quit that follows
    // goes ahead.
    if (launchControl && launchControl->UnregisterAgent()) {
        _logger->info("UI agent successfully removed.");
    } else {
        _logger->error("Could not remove UI agent.");
    }
}

void UiApplication::post(std::function<void()> step) {
    // Until init has fetched the queue there is nothing to run on, and the step is dropped.
    if (_queue) {
        _queue->push([step = std::move(step)](bool&, common::ITaskQueue::TaskId) { step(); }, 0,
                     common::ITaskQueue::TaskPriority::Normal);
    }
}

void UiApplication::sendToService(interprocess::ipcmessages::Message message) {
    // Empty until init creates it. releaseComponents keeps it, so callers that must stay silent
    // after the shutdown test _end themselves.
    if (_ipcController) {
        interprocess::IpcMessage envelope;
        envelope.message = std::move(message);
        _ipcController->send(ApplicationType::Attended, interprocess::IpcMessage::ToString(envelope));
    }
}

}  // namespace quillon::ui
