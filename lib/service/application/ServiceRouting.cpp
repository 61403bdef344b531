// How the attended service takes the messages of its user interface and of
// its remote-control component, the logger process's error reports, its
// start-up record and parameter dump, and the proxy-credential handlers of
// the Qt platform.
#include "service/application/ServiceApplication.h"

#include "service/ISessionParams.h"
#include "service/initializer/SessionInitializer.h"
#include "service/session/ISessionController.h"

#include "common/events/Events.h"
#include "common/events/IEventBus.h"
#include "common/helper/ApplicationType.h"
#include "common/logging/ILogger.h"
#include "common/logging/Sensitive.h"
#include "common/logupload/DirectFoundationLogSender.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/params/IParams.h"
#include "common/params/Params.h"
#include "common/platform/SystemInformation.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/Utf.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/environment/EventLoopEnvironment.h"
#include "network/factory/INetworkFactory.h"
#include "qtplatform/QtCorePlatform.h"

#include <mutex>
#include <optional>

namespace quillon::service {

namespace {

namespace ipcmessages = interprocess::ipcmessages;
using common::events::LogonSessionChangeType;

// Only these four events have a counterpart on the event bus. Any other gives nullopt, and the
// ScreenLockEvent handler then posts nothing.
std::optional<LogonSessionChangeType> logonChangeOf(common::SessionChangeEvent event) {
    switch (event) {
        case common::SessionChangeEvent::ScreenLock: return LogonSessionChangeType::Locked;
        case common::SessionChangeEvent::ScreenUnlock: return LogonSessionChangeType::Unlocked;
        case common::SessionChangeEvent::SignOut: return LogonSessionChangeType::SignedOut;
        case common::SessionChangeEvent::SignIn: return LogonSessionChangeType::SignedIn;
        default: return std::nullopt;
    }
}

// The parameter dump with every secret as "***". A stack of layers shows
// each layer in priority order.
std::string maskedParameters(const common::IParams& params) {
    // The cast picks the layered dump when the object behind the interface is a Params. Any other
    // implementation falls through to the flat dump below.
    if (const auto* stack = dynamic_cast<const common::Params*>(&params)) {
        return stack->toMaskedString();
    }
    std::string text;
    // One "key: value" line per key. For a secret key the conditional never calls getValue, so its
    // line reads "key: ***" and the secret does not enter the text at all.
    for (const std::string& key : params.getKeys()) {
        text += key + ": " +
                (common::Params::isSecretParameterKey(key) ? std::string("***") : params.getValue(key, "")) + "\n";
    }
    return text;
}

}  // namespace

// The Qt thread asks for proxy credentials while the application may be
// going: the handler reaches the application's queue only while it exists.
class ServiceApplication::ProxyRequestForwarder {
public:
    // Keeps a plain pointer and does not own the queue, so close() has to be called before the
    // queue goes.
    explicit ProxyRequestForwarder(common::ITaskQueue& queue) : _queue(&queue) {}

    // The Qt thread.
    void forward(common::ITaskQueue::Task task) {
        // The lock is held across the push as well as the test. Otherwise close() could return
        // between the two, and the push would reach a queue that is already being torn down.
        std::lock_guard<std::mutex> lock(_mutex);
        // After close() the task is dropped without a word, and the Qt side gets no answer to that
        // request.
        if (_queue != nullptr) {
            _queue->push(std::move(task), 0, common::ITaskQueue::TaskPriority::Normal);
        }
    }
    void close() {
        // Waits for a forward() that is in the middle of its push. Once this returns, no later
        // call touches the queue.
        std::lock_guard<std::mutex> lock(_mutex);
        _queue = nullptr;
    }

private:
    std::mutex _mutex;
    // Null once closed, and never set again. Read and written only under _mutex.
    common::ITaskQueue* _queue;
};

// The start-up record needs a metrics collector, while the parameter dump is logged either way.
// Both show the parameters as they stand at this call, so a value set later appears in neither.
void ServiceApplication::initLogging() {
    if (_metricsCollector) {
        _metricsCollector->addRecord(common::metrics::Record(
            common::metrics::Tag::Health::ServiceStarting,
            {{"version", std::string(common::util::kProgramVersion)},
             {"serviceMode", _params.getValueAs<std::int32_t>("Service", 0)},
             {"serviceName", _params.getValue("ServiceName", "")},
             {"installationId", _params.getValue("InstallationId", "")},
             {"hostName", _params.getValue("HostName", "")},
             {"osName", common::util::toString(platform::SystemInformation().GetOSName())},
             {"osVersion", common::util::toString(platform::SystemInformation().GetOSVersion())},
             {"language", _params.getValue("Lang", "")},
             {"workingPath", _workingPath},
             {"appdataFolder", common::util::getUserWritePath().string()}}));
    }
    _logger->info("Params:\n%s", maskedParameters(_params).c_str());
}

void ServiceApplication::initQtPlatform() {
    // Has to come before the request handler is set below: a weak pointer taken from a still empty
    // _proxyRequests would never lock, and every request would be lost.
    _proxyRequests = std::make_shared<ProxyRequestForwarder>(*_taskQueue);
    // What the Qt side got accepted, the socket layer uses as well.
    _qtPlatform->setProxyCredentialsAcceptedHandler(
        [environment = std::weak_ptr<extension::EventLoopEnvironment>(_environment)](
            const std::string& /*host*/, std::uint16_t /*port*/, const std::string& user,
            const std::string& password) {
            // The handler holds the environment weakly, so it does not prolong the environment's
            // life. Credentials accepted after it has gone are simply not passed on.
            if (const auto alive = environment.lock()) {
                alive->GetNetworkFactory()->GetNetworkConnectivity()->SetProxyCredentials(user, password);
            }
        });
    _qtPlatform->setProxyCredentialsRequestedHandler(
        [forwarder = std::weak_ptr<ProxyRequestForwarder>(_proxyRequests), this](const std::string& proxy) {
            // Two guards work together here: the weak pointer covers a forwarder that is gone, and
            // close() covers one that still exists while the application is ending. The captured
            // application pointer is only handed on at this point. It is first used when the queue
            // runs the task, which also moves the work off the Qt thread.
            if (const auto alive = forwarder.lock()) {
                alive->forward([this, proxy](bool&, common::ITaskQueue::TaskId) { askForProxyCredentials(proxy); });
            }
        });
}

// Called first in the destructor, ahead of stop() and its flush of the queue. The forwarder is
// closed before the handler is removed, because removing the handler alone would not cut off a
// request already running on the Qt thread. Both pointers are tested, so this also works when
// initQtPlatform() was never called.
void ServiceApplication::closeQtPlatformHandlers() {
    if (_proxyRequests) {
        _proxyRequests->close();
    }
    if (_qtPlatform) {
        _qtPlatform->setProxyCredentialsRequestedHandler(nullptr);
    }
}

// Runs as a task of the application's queue, pushed by the handler from initQtPlatform(). It only
// sends the question to the user interface and does not wait for a reply.
void ServiceApplication::askForProxyCredentials(const std::string& proxy) {
    // Before the backend has named the session, the request that met the
    // proxy is the session's initialisation, which waits for the answer.
    const char* from = _sessionInitPending ? SessionInitializer::kProxyRequester : "sessionConnect";
    _ipcController->send(helper::ApplicationType::AttendedUi,
                         interprocess::IpcMessage::ToString(ipcmessages::ProxyPasswordRequest{proxy, from}));
}

// The report goes two ways, each only if its receiver exists. The session gets the text with the
// session id added, the direct log sender gets the bare message.
void ServiceApplication::onLocalSocketMessage(const std::string& message) {
    const std::string text = "Error occured with logger process. Error: " + message +
                             " SessionId: " + _params.getValue("SessionId", "");
    if (_sessionController) {
        _sessionController->onLoggerProcessErrorOccured(text);
    }
    if (_directFoundationLogSender) {
        _directFoundationLogSender->sendLog(message);
    }
}

void ServiceApplication::onIpcClientMessageReceived(const helper::ApplicationType& /*sender*/,
                                                    const std::string& payload) {
    processMessageInternal(payload);
}

// A synchronous message is treated like any other, and the sender makes no difference: both IPC
// callbacks and processMessage() end in processMessageInternal().
void ServiceApplication::onIpcClientSynchronousMessageReceived(const helper::ApplicationType& sender,
                                                               const std::string& payload) {
    onIpcClientMessageReceived(sender, payload);
}

void ServiceApplication::processMessage(const std::string& message) { processMessageInternal(message); }

void ServiceApplication::processMessageInternal(const std::string& json) {
    // A message that comes before there is a session controller, or after the stop, is dropped and
    // not kept for later.
    if (isStopped() || !_sessionController) {
        return;
    }
    // Handlers that run inside dispatch() may use this reference, since the null test above covers
    // them. Work put on the queue must go through _sessionController again.
    ISessionController& session = *_sessionController;
    interprocess::IpcMessageDispatcher<ipcmessages::receivers::ServiceApplication> dispatcher(*_logger);
    dispatcher.on<ipcmessages::UnattendedPermissionResponse>(
        [&session](const ipcmessages::UnattendedPermissionResponse& m) { session.requestInstallUnattended(m.decline); });
    dispatcher.on<ipcmessages::InputFailStateResponse>(
        [&session](const ipcmessages::InputFailStateResponse& m) { session.requestSendInputFail(m.fail); });
    dispatcher.on<ipcmessages::MediaAnswer>(
        [&session](const ipcmessages::MediaAnswer& m) { session.requestSendMediaMessage(m.message); });
    dispatcher.on<ipcmessages::QuitRequest>([this](const ipcmessages::QuitRequest&) {
        // Not within the message's handling: the stop runs the scheduler.
        _taskQueue->push(
            [this](bool&, common::ITaskQueue::TaskId) {
                // Tested again because the task runs after this message has been handled, when the
                // session controller may no longer be there.
                if (_sessionController) {
                    _sessionController->stopSession(common::AttendedStopReasonType::ProcessCheckerInitiatedStop);
                }
            },
            0, common::ITaskQueue::TaskPriority::Normal);
    });
    dispatcher.on<ipcmessages::FileBrowserPermissionResponse>([&session](const ipcmessages::FileBrowserPermissionResponse& m) {
        session.onFileBrowserPermissionResponse(m.decline);
    });
    dispatcher.on<ipcmessages::SetTextClipboardResponse>([&session](const ipcmessages::SetTextClipboardResponse& m) {
        // Only a response that asks for the forced paste has an effect here.
        if (m.forcePaste) {
            session.requestForcePasteEvent();
        }
    });
    dispatcher.on<ipcmessages::ClipboardChanged>(
        [&session](const ipcmessages::ClipboardChanged& m) { session.onClipboardTextChanged(m.text); });
    dispatcher.on<ipcmessages::DisplayChanged>([this](const ipcmessages::DisplayChanged& m) { displayChanged(m); });
    dispatcher.on<ipcmessages::ScreenLockEvent>([](const ipcmessages::ScreenLockEvent& m) {
        if (const auto change = logonChangeOf(m.lockEvent)) {
            common::events::IEventBus::instance().post(
                std::make_shared<common::events::LogonSessionChangeEvent>(*change));
        }
    });
    // This call also keeps the restart count: a required Restart adds one to
    // "RestartedAfterFatalError", and at the limit the session is told that nothing is required.
    dispatcher.on<ipcmessages::FatalError>([this](const ipcmessages::FatalError& m) { fatalErrorOccured(m); });
    dispatcher.on<ipcmessages::CustomerControllingAction>([&session](const ipcmessages::CustomerControllingAction& m) {
        session.onCustomerControllingAction(m.inProgress);
    });
    // Comes last, because the dispatcher is built anew for each message and knows only the
    // handlers registered above.
    dispatcher.dispatch(json);
}

void ServiceApplication::displayChanged(const ipcmessages::DisplayChanged& display) {
    _logger->debug("DisplayChanged: %d %d %d %d %s", display.rect.left, display.rect.right, display.rect.bottom,
                   display.rect.top, ipcmessages::toString(display.state));
    // Stored before the state is looked at, since sendDisplayState() sends this copy. A pause is
    // therefore kept although it is not sent at once: after CustomerPaused, the next
    // onDisplayChanged() sends the paused state to the user interface.
    _lastDisplayChanged = display;
    using State = ipcmessages::ScreenShare::State;
    // Other states leave the parameter alone, so it keeps the monitor of the last start even after
    // the sharing has changed state.
    if (display.state == State::CustomerStarted) {
        // Remote control reads it when it starts.
        _params.setValueAs<std::uint32_t>("SelectedMonitorId", display.monitorId);
    }
    // A pause or resume changes nothing the user interface shows.
    if (display.state != State::CustomerPaused && display.state != State::CustomerResumed) {
        sendDisplayState();
    }
}

// Sends the last stored state again, without the filter for pause and resume that displayChanged()
// applies.
void ServiceApplication::onDisplayChanged() { sendDisplayState(); }

void ServiceApplication::sendDisplayState() {
    _ipcController->send(helper::ApplicationType::AttendedUi, interprocess::IpcMessage::ToString(_lastDisplayChanged));
}

}  // namespace quillon::service
