#pragma once

#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"

#include <boost/signals2/signal.hpp>

#include <memory>

namespace common {
class ILocalSocketMessageEngine;
}  // namespace common

namespace common::metrics {

// Turns every record into a log record of its own logger, so that metrics
// travel wherever the process's log goes: the log file as a readable line,
// the logger process (and from there the log-collection service) as a log
// event with the tag and the values. It keeps, batches and sends nothing.
class LocalSocketMetricsCollector final : public IMetricsCollector {
public:
    explicit LocalSocketMetricsCollector(std::shared_ptr<ILocalSocketMessageEngine> engine);

    void addRecord(Record&& record) override;
    void addErrorRecord(Record&& record) override;
    // Nothing is pending here; connected callbacks are not called.
    void flush() override;
    boost::signals2::connection connectFlushingSignal(std::function<void()> callback) override;

private:
    // Kept for the collector's life: it shares the process's one socket to the
    // logger process with the logger-process sink.
    std::shared_ptr<ILocalSocketMessageEngine> _engine;
    std::unique_ptr<ILogger> _logger;
    boost::signals2::signal<void()> _flushing;
};

}  // namespace common::metrics
