#include "service/rcrelay/RcController.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

RcController::RcController(common::IParams& /*params*/, ISessionController& /*sessionController*/,
                           common::ITaskScheduler& /*scheduler*/,
                           std::weak_ptr<common::IApplicationMessageHandler> /*messageHandler*/,
                           std::weak_ptr<common::metrics::IMetricsCollector> /*metricsCollector*/,
                           std::unique_ptr<common::ILogger> logger)
    : _logger(std::move(logger)) {}

RcController::~RcController() = default;

bool RcController::invokeCtrlAltDel() const { return false; }

}  // namespace quillon::service
