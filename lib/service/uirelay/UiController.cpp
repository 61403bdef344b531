#include "service/uirelay/UiController.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

UiController::UiController(interprocess::IIpcController& /*ipcController*/,
                           ISessionController& /*sessionController*/,
                           std::weak_ptr<common::metrics::IMetricsCollector> /*metricsCollector*/,
                           std::unique_ptr<common::ILogger> logger)
    : _logger(std::move(logger)) {}

UiController::~UiController() { setDelegate(nullptr); }

}  // namespace quillon::service
