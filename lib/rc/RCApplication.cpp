#include "rc/RCApplication.h"

#include "common/logging/ILogger.h"

namespace rc {

RCApplication::RCApplication(const common::IApplication::Arguments& /*arguments*/,
                             common::ITaskScheduler& /*scheduler*/, common::IParams& /*params*/,
                             common::IApplicationMessageHandler& /*messageHandler*/,
                             std::weak_ptr<common::metrics::IMetricsCollector> /*metricsCollector*/)
    : _logger(common::ILogger::create("RcApplication")) {}

RCApplication::~RCApplication() = default;

bool RCApplication::init() {
    _logger->info("Remote control is not part of this build; the session goes on without it");
    return true;
}

void RCApplication::processMessage(const std::string& /*message*/) {}

bool RCApplication::setVideoBandwidthEstimate(std::int32_t /*minKbps*/, std::int32_t /*maxKbps*/) { return false; }

bool RCApplication::setVideoMaxQuantization(std::int32_t /*maxQp*/) { return false; }

}  // namespace rc
