#pragma once

#include "common/metrics/IMetricsCollector.h"

#include <utility>
#include <vector>

namespace testsupport {

// A metrics collector that keeps every record it is given.
class RecordingMetricsCollector final : public common::metrics::IMetricsCollector {
public:
    void addRecord(common::metrics::Record&& record) override { records.push_back(std::move(record)); }
    void addErrorRecord(common::metrics::Record&& record) override { records.push_back(std::move(record)); }
    void flush() override {}
    boost::signals2::connection connectFlushingSignal(std::function<void()> /*callback*/) override { return {}; }

    std::vector<common::metrics::Record> records;
};

}  // namespace testsupport
