#pragma once

#include "ui/IUiApplication.h"
#include "ui/clipboard/IClipboardDelegate.h"

#include "common/application/IApplication.h"
#include "common/helper/CallbackGuard.h"
#include "common/uihandler/ServiceWatch.h"
#include "common/uihandler/UiComponentFactories.h"
#include "common/uihandler/UiQuitSequence.h"
#include "interprocess/IIpcController.h"
#include "interprocess/ipcmessages/Message.h"

#include <boost/signals2/connection.hpp>

#include <list>
#include <memory>
#include <string>

namespace common {
class ILogger;
class ITaskQueue;
namespace events {
class AllPermissionsGranted;
}  // namespace events
}  // namespace common

namespace quillon::unattended {
class IRebootListener;
}  // namespace quillon::unattended

namespace quillon::ui {

class IAppletUiProvider;
class IClipboard;
class IScreenLockNotificationListener;
class IUiApplicationParams;
class IUiController;

// The attended user interface's application: it takes the installation's
// single-instance lock, connects over IPC as "AttendedUi" to the service
// ("Attended"), turns the service's requests into the window layer's work
// (with the UI controller, which handles the dialogs and the chat), reports
// what the user does, the clipboard, screen locks and power-offs, and ends on
// the service's word, on the user's, or when the service has stayed out of
// reach for more than 10 s (then it also removes its own launch agent).
// Everything runs on the main thread; deferred steps run on its queue
// "UiAppTask".
class UiApplication final : public common::Application,
                            public IUiApplication,
                            public IClipboardDelegate,
                            public interprocess::IIpcControllerClient {
public:
    // The provider is the entry function's and outlives the application.
    UiApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                  IAppletUiProvider* provider,
                  common::uihandler::UiComponentFactories factories = common::uihandler::UiComponentFactories::system());
    ~UiApplication() override;
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    bool init() override;
    // Once: the queue's pending tasks run, then destroy().
    void quit() override;
    // Once: the components go, logging stops and the scheduler quits.
    void destroy();

    void closeRequest(UiCloseType type) override;
    void rebootByUser() override;
    void close(CloseParameters parameters) override;
    // Removes the user interface's launch agent, so that launchd does not
    // start it again.
    void unregisterYourself();
    void onAllPermissionsGranted(const std::shared_ptr<const common::events::AllPermissionsGranted>& event);

    void onIpcClientConnected(const std::string& name) override;
    void onIpcClientDisconnected(const std::string& name) override;
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& json) override;
    void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                               const std::string& json) override;

    void onClipboardTextChanged(const std::string& text) override;

private:
    void enterWorkFolder();
    void createComponents();
    // The components go and the IPC stops: the end's own step.
    void releaseComponents();
    // The window exists: the chat window's handlers.
    void onWindowConstructed();
    void installChatHandlers();
    void handleMessage(const helper::ApplicationType& sender, const interprocess::ipcmessages::Message& message);
    void runDiagnosticsCommand(const interprocess::ipcmessages::DiagCommand& command);
    void setTextToClipboard(const helper::ApplicationType& sender,
                            const interprocess::ipcmessages::SetTextClipboardRequest& request);
    void pauseScreenSharing(bool paused);
    // Sends to the service, without waiting.
    void sendToService(interprocess::ipcmessages::Message message);
    // A step on "UiAppTask", without delay.
    void post(std::function<void()> step);

    common::ITaskScheduler& _scheduler;
    common::uihandler::UiComponentFactories _factories;
    std::unique_ptr<interprocess::IIpcController> _ipcController;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<IUiApplicationParams> _uiParams;
    std::unique_ptr<IUiController> _controller;
    std::unique_ptr<IClipboard> _clipboard;
    // The connection to the service, and its give-up when the service stays out
    // of reach or the IPC cannot start.
    common::uihandler::ServiceWatch _service;
    common::uihandler::UiQuitSequence _end;
    IAppletUiProvider* _provider;
    interprocess::ipcmessages::DisplayChanged _lastDisplayChanged;
    std::unique_ptr<IScreenLockNotificationListener> _screenLockListener;
    std::unique_ptr<unattended::IRebootListener> _rebootListener;
    std::list<boost::signals2::scoped_connection> _connections;
    // The window layer's handlers reach nothing once the application has
    // gone.
    common::CallbackGuard _callbacks;
};

}  // namespace quillon::ui
