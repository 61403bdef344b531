/*
 * Turns notifications of the session into the text of IPC messages and passes them to a message
 * handler in the same process. Most events are relayed within the notification itself; media
 * messages take a detour through the task queue and are relayed later. A proxy is compared with
 * the last one seen, so that a reconnection with the same settings stays silent. The relay is
 * subscribed for exactly as long as it can take calls, from the end of the constructor to the
 * start of the destructor.
 */
#include "service/rcrelay/RcController.h"

#include "service/session/ISessionController.h"

#include "common/application/IApplicationMessageHandler.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"

namespace quillon::service {

namespace {

using interprocess::ipcmessages::ConsoleStateChangedRequest;
using interprocess::ipcmessages::ProxyInfo;

// All four fields count, so a new password alone makes the proxy a different one and has it sent
// again.
bool sameProxy(const ProxyInfo& left, const ProxyInfo& right) {
    return left.address == right.address && left.port == right.port && left.user == right.user &&
           left.password == right.password;
}

}  // namespace

RcController::RcController(common::IParams& /*params*/, ISessionController& sessionController,
                           common::ITaskScheduler& scheduler,
                           std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
                           std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                           std::unique_ptr<common::ILogger> logger)
    : _sessionController(sessionController),
      _logger(std::move(logger)),
      _taskQueue(scheduler.getTaskQueue("RcController")),
      _messageHandler(std::move(messageHandler)),
      _metricsCollector(std::move(metricsCollector)) {
    // Comes last, when the queue and the logger are in place, because the session may call back
    // from here on.
    _sessionController.subscribe(this);
}

RcController::~RcController() {
    _sessionController.unsubscribe(this);
    // Queued tasks hold a bare this, so the queue must end before the members go; having
    // unsubscribed first, no event can push another task.
    _taskQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
}

bool RcController::invokeCtrlAltDel() const { return false; }

void RcController::processMessageInternal(const std::string& text) const {
    // The locked pointer keeps the component alive until processMessage has returned.
    if (const auto handler = _messageHandler.lock()) {
        handler->processMessage(text);
    }
}

template <typename Message>
void RcController::relay(const Message& message) const {
    processMessageInternal(interprocess::IpcMessage::ToString(message));
}

void RcController::onSessionControllerConnected(const ProxyInfo& proxy) {
    if (!sameProxy(proxy, _proxyInfo)) {
        _logger->debug("ProxyInfo updated");
        _proxyInfo = proxy;
        _proxyInfoChanged = true;
    }
    sendUpdatedProxyInfo();
}

void RcController::sendUpdatedProxyInfo() {
    if (!_proxyInfoChanged) {
        _logger->debug("ProxyInfo is up-to-date and won't be sent");
        return;
    }
    // Cleared before the completeness check, so an incomplete proxy uses up the change too. With
    // proxy A, then none, then A again, A is sent twice: the empty one replaced it in _proxyInfo,
    // which makes the second A a change.
    _proxyInfoChanged = false;
    // A connection without a proxy leaves the component with the proxy it
    // had: media may still need it.
    if (_proxyInfo.address.empty() || _proxyInfo.port == 0) {
        _logger->debug("ProxyInfo is empty and won't be sent");
        return;
    }
    _logger->info("Sending proxy info");
    relay(_proxyInfo);
}

void RcController::onSessionControllerMediaMessageReceived(const std::string& message) {
    // Handed over from a task of its own: the component answers through the
    // service into the session, which must not be re-entered from within its
    // own notification.
    _taskQueue->push(
        [this, message](bool&, common::ITaskQueue::TaskId) {
            // The offer is counted before it is relayed, even if the component no longer exists.
            if (const auto metrics = _metricsCollector.lock()) {
                metrics->addRecord(common::metrics::Record(common::metrics::Tag::Health::MediaOfferReceived,
                                                           {{"version", std::string(common::util::kProgramVersion)}}));
            }
            relay(interprocess::ipcmessages::MediaOffer{message});
        },
        0, common::ITaskQueue::TaskPriority::Normal);
}

void RcController::onSessionControllerPickedUp() {
    _logger->debug("onSessionControllerPickedUp");
    relay(ConsoleStateChangedRequest{ConsoleStateChangedRequest::State::PickedUp});
}

void RcController::onSessionControllerHold() {
    _logger->debug("onSessionControllerHold");
    relay(ConsoleStateChangedRequest{ConsoleStateChangedRequest::State::Hold});
}

void RcController::onSessionControllerPauseRcRequested() {
    _logger->debug("onSessionControllerPauseRcRequested");
    relay(interprocess::ipcmessages::PauseRcRequest{});
}

void RcController::onSessionControllerResumeRcRequested() {
    _logger->debug("onSessionControllerResumeRcRequested");
    relay(interprocess::ipcmessages::ResumeRcRequest{});
}

void RcController::onSessionControllerResetRcPauseRequested() {
    _logger->debug("onSessionControllerResetRcPauseRequested");
    relay(interprocess::ipcmessages::ResetRcPauseRequest{});
}

void RcController::onSessionControllerScreenShare(interprocess::ipcmessages::ScreenShare::State state) {
    _logger->debug("onSessionControllerScreenShare");
    relay(interprocess::ipcmessages::ScreenShare{state});
}

}  // namespace quillon::service
