#include "service/session/SessionController.h"

#include "service/ISessionParams.h"
#include "service/session/protocol/SystemInfoEnvelope.h"

#include "common/logging/ILogger.h"

#include <string>
#include <utility>

// System information for the technician: the snapshot and the samples of
// the poller, each sent as the JSON text of its envelope while the session
// is picked up. A value that has no JSON form (a number that is not finite)
// is not sent; the others of the same poll are.
namespace quillon::service {

namespace composer = messagecomposer;

namespace {

// The value's own JSON (without envelope) in a trace line; only written when
// tracing, since a process list makes a long text.
template <typename T>
void traceValue(const common::ILogger& logger, const char* title, const T& value) {
    if (logger.getLevel() != common::ILogger::Level::Trace) {
        return;
    }
    std::string json;
    if (persistence::json_serialize(value, json)) {
        // Written whole: a process list goes beyond a formatted line's room.
        logger.logEntry(common::ILogger::Level::Trace, std::string(title) + ":\n" + json + "\n");
    }
}

}  // namespace

ISessionController::State SessionController::onPickedUpSendSystemInfo(platform::SystemParameters parameters) {
    traceValue(*_logger, "send system info", parameters);
    send(composer::ComposeSystemInfoMessage(_params.GetSessionId(), parameters));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendProcessorUsage(double usage) {
    send(composer::ComposeSystemInfoMessage(_params.GetSessionId(), composer::ProcessorUsage{usage}));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendProcessPerformanceInfos(
    std::vector<platform::ProcessPerformanceInfo> infos) {
    traceValue(*_logger, "send performance infos", infos);
    send(composer::ComposeSystemInfoMessage(_params.GetSessionId(),
                                                   composer::PerformanceInfos{std::move(infos)}));
    return currentState();
}

ISessionController::State SessionController::onPickedUpSendNetworkUsage(platform::TrafficInfo traffic) {
    traceValue(*_logger, "send network usage", traffic);
    send(composer::ComposeSystemInfoMessage(_params.GetSessionId(), traffic));
    return currentState();
}

}  // namespace quillon::service
