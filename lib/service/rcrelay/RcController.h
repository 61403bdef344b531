#pragma once

#include "service/rcrelay/IRcController.h"
#include "service/session/ISessionControllerClient.h"

#include "interprocess/ipcmessages/Proxy.h"

#include <memory>
#include <string>

namespace common {
class IApplicationMessageHandler;
class ILogger;
class IParams;
class ITaskQueue;
class ITaskScheduler;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace quillon::service {

class ISessionController;

// The relay of the session's events to the remote-control component in the
// same process. No IPC: each event becomes the JSON text of an IPC message
// of the catalogue, handed to the component's processMessage. The component
// hears
//   ProxyInfo                      once per change of a complete proxy
//                                  (address and port), on a connection;
//   MediaOffer {message}           for every media message of the backend,
//                                  from a task of the queue "RcController",
//                                  after the session's event has returned;
//   ConsoleStateChangedRequest     {state 2} at pick-up, {state 1} at hold;
//   PauseRcRequest, ResumeRcRequest, ResetRcPauseRequest;
//   ScreenShare {state}            for each change of the sharing state.
// Everything runs on the main thread.
class RcController final : public IRcController, public ISessionControllerClient {
public:
    // The session controller outlives the relay (the parameters are not
    // kept). The component and the metrics collector are used while they
    // exist: a message for a component that is gone is dropped.
    RcController(common::IParams& params, ISessionController& sessionController, common::ITaskScheduler& scheduler,
                 std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
                 std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                 std::unique_ptr<common::ILogger> logger);
    // Unsubscribes, then ends the queue: a media offer not yet handed over
    // is lost.
    ~RcController() override;
    RcController(const RcController&) = delete;
    RcController& operator=(const RcController&) = delete;

    bool invokeCtrlAltDel() const override;

    // ISessionControllerClient
    void onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& proxy) override;
    void onSessionControllerMediaMessageReceived(const std::string& message) override;
    void onSessionControllerPickedUp() override;
    void onSessionControllerHold() override;
    void onSessionControllerPauseRcRequested() override;
    void onSessionControllerResumeRcRequested() override;
    void onSessionControllerResetRcPauseRequested() override;
    void onSessionControllerScreenShare(interprocess::ipcmessages::ScreenShare::State state) override;

private:
    void sendUpdatedProxyInfo();
    template <typename Message>
    void relay(const Message& message) const;
    void processMessageInternal(const std::string& text) const;

    ISessionController& _sessionController;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    interprocess::ipcmessages::ProxyInfo _proxyInfo;
    std::weak_ptr<common::IApplicationMessageHandler> _messageHandler;
    bool _proxyInfoChanged = false;
    std::weak_ptr<common::metrics::IMetricsCollector> _metricsCollector;
};

}  // namespace quillon::service
