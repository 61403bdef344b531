#pragma once

#include "service/rcrelay/IRcController.h"

#include <memory>

namespace common {
class IApplicationMessageHandler;
class ILogger;
class IParams;
class ITaskScheduler;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace quillon::service {

class ISessionController;

// The relay of the session's events to the remote-control component. Remote
// control is not part of this build yet, so nothing is relayed.
class RcController final : public IRcController {
public:
    RcController(common::IParams& params, ISessionController& sessionController, common::ITaskScheduler& scheduler,
                 std::weak_ptr<common::IApplicationMessageHandler> messageHandler,
                 std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                 std::unique_ptr<common::ILogger> logger);
    ~RcController() override;

    bool invokeCtrlAltDel() const override;

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace quillon::service
