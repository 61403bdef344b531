#pragma once

#include "service/uirelay/IUiController.h"

#include <memory>

namespace common {
class ILogger;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::service {

class ISessionController;

// The relay to the attended user interface. Its tables are not part of this
// build yet; until then the session controller's own messages to the user
// interface (chat, system messages, transfers) are all it hears.
class UiController final : public IUiController {
public:
    UiController(interprocess::IIpcController& ipcController, ISessionController& sessionController,
                 std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                 std::unique_ptr<common::ILogger> logger);
    ~UiController() override;

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace quillon::service
