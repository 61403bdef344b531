/*
 * Hands each record to the logger inside the very call that adds it, as an info or an error
 * metric.
 */
#include "common/metrics/LocalSocketMetricsCollector.h"

#include "common/localsocket/ILocalSocketMessageEngine.h"

#include <utility>

namespace common::metrics {

LocalSocketMetricsCollector::LocalSocketMetricsCollector(std::shared_ptr<ILocalSocketMessageEngine> engine)
    : _engine(std::move(engine)), _logger(ILogger::create("LocalSocketMetricsCollector")) {}

void LocalSocketMetricsCollector::addRecord(Record&& record) { _logger->infoMetric(record); }

void LocalSocketMetricsCollector::addErrorRecord(Record&& record) { _logger->errorMetric(record); }

void LocalSocketMetricsCollector::flush() {}

// _flushing holds the callback; the returned connection lets the caller remove it before the
// collector goes.
boost::signals2::connection LocalSocketMetricsCollector::connectFlushingSignal(std::function<void()> callback) {
    return _flushing.connect(std::move(callback));
}

}  // namespace common::metrics
