#pragma once

#include "qtplatform/IQtSocketPlugin.h"

#include <memory>

namespace common::metrics {
class IMetricsCollector;
}  // namespace common::metrics

// The platform adapter as the roles see it.
class IQtPlatform : public IQtSocketPlugin {
public:
    // Web sockets made after this call report their connection events to the
    // collector while it lives; those made before keep what they got.
    virtual void setMetricsCollector(std::weak_ptr<common::metrics::IMetricsCollector> collector) = 0;
};
