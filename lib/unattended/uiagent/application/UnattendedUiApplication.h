#pragma once

#include "unattended/uiagent/application/IUnattendedUiApplication.h"
#include "unattended/uiagent/controller/IController.h"

#include "common/helper/ApplicationType.h"
#include "common/uihandler/ServiceWatch.h"
#include "common/uihandler/UiComponentFactories.h"
#include "common/uihandler/UiQuitSequence.h"
#include "interprocess/IIpcController.h"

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
class IUnattendedUiProvider;

// The unattended UI agent's application: it takes the installation's
// single-instance lock, connects over IPC to the daemon ("Unattended", or
// "CustomerAttendedApp" offline) as "UnattendedUi" ("CustomerAttendedAppUi"),
// hands every message of the daemon to its controller one tick later on its
// queue "App", sends what the controller and the user ask, reports the
// permissions and a power-off, and ends on the daemon's word, on the user's,
// or when the daemon has stayed out of reach for more than 10 s (then it also
// removes its own launch agent). Main thread only.
class UnattendedUiApplication final : public IUnattendedUiApplication,
                                      public IControllerDelegate,
                                      public interprocess::IIpcControllerClient {
public:
    // The provider is the main's and outlives the application.
    UnattendedUiApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                            IUnattendedUiProvider* provider,
                            common::uihandler::UiComponentFactories factories =
                                common::uihandler::UiComponentFactories::system());
    ~UnattendedUiApplication() override;
    UnattendedUiApplication(const UnattendedUiApplication&) = delete;
    UnattendedUiApplication& operator=(const UnattendedUiApplication&) = delete;

    bool init() override;
    // Once: the tasks queued on "App" run, then destroy().
    void quit() override;
    void closeRequest() override;
    // Once: the controller and the IPC controller go, logging stops and the
    // scheduler quits.
    void destroy();
    void unregisterYourself();
    void onAllPermissionsGranted(const std::shared_ptr<const common::events::AllPermissionsGranted>& event);

    void onIpcClientConnected(const std::string& name) override;
    void onIpcClientDisconnected(const std::string& name) override;
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& text) override;
    void onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                               const std::string& text) override;

    bool onControllerRequestIpcMessage(const interprocess::IpcMessage& message) const override;
    void onControllerRequestAsyncIpcMessage(const interprocess::IpcMessage& message) const override;
    void onControllerRequestQuit() override;

    helper::ApplicationType peerRole() const { return _peer; }

private:
    // Queues the message for the controller; text that holds no message is
    // dropped here.
    void receive(const helper::ApplicationType& sender, const std::string& text, bool synchronous);
    void startCheckingPermissions();
    // The controller and the IPC controller go: the end's own step.
    void releaseComponents();

    common::ITaskScheduler& _scheduler;
    common::uihandler::UiComponentFactories _factories;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<interprocess::IIpcController> _ipcController;
    std::unique_ptr<IController> _controller;
    // The connection to the daemon, and its give-up when the daemon stays out
    // of reach or the IPC cannot start.
    common::uihandler::ServiceWatch _daemon;
    std::list<boost::signals2::scoped_connection> _connections;
    bool _offline;
    helper::ApplicationType _own;
    helper::ApplicationType _peer;
    IUnattendedUiProvider* _provider;
    std::unique_ptr<IRebootListener> _rebootListener;
    common::uihandler::UiQuitSequence _end;
};

}  // namespace quillon::unattended
