#pragma once

#include "common/metrics/Record.h"

#include <boost/signals2/connection.hpp>

#include <functional>

namespace common::metrics {

// Where the components of a service process report health and usage events.
// Components hold it by weak reference and skip the record when it is gone.
class IMetricsCollector {
public:
    virtual ~IMetricsCollector() = default;

    virtual void addRecord(Record&& record) = 0;
    // The same as an error, so that it passes thresholds that drop Info.
    virtual void addErrorRecord(Record&& record) = 0;
    virtual void flush() = 0;
    virtual boost::signals2::connection connectFlushingSignal(std::function<void()> callback) = 0;
};

}  // namespace common::metrics
