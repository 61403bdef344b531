#pragma once

#include "common/application/IApplication.h"
#include "common/application/IRCApplication.h"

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

namespace rc {

// The remote-control component of the attended service. Screen capture, the
// media session and remote input are not part of this build yet: it starts,
// takes every message and stops, and does nothing else.
class RCApplication final : public IRCApplication {
public:
    // The message handler receives what the component sends to the service;
    // it outlives the component.
    RCApplication(const common::IApplication::Arguments& arguments, common::ITaskScheduler& scheduler,
                  common::IParams& params, common::IApplicationMessageHandler& messageHandler,
                  std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector);
    ~RCApplication() override;

    bool init() override;
    void processMessage(const std::string& message) override;
    bool setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) override;
    bool setVideoMaxQuantization(std::int32_t maxQp) override;

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace rc
