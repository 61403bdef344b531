#pragma once

#include "common/metrics/IMetricsCollector.h"

#include <mutex>
#include <vector>

namespace testsupport {

// Keeps every metrics record it is given, from any thread.
class RecordingMetricsCollector final : public common::metrics::IMetricsCollector {
public:
    void addRecord(common::metrics::Record&& record) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _records.push_back(std::move(record));
    }
    void addErrorRecord(common::metrics::Record&& record) override { addRecord(std::move(record)); }
    void flush() override {}
    boost::signals2::connection connectFlushingSignal(std::function<void()>) override { return {}; }

    std::vector<common::metrics::Record> records() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _records;
    }

private:
    mutable std::mutex _mutex;
    std::vector<common::metrics::Record> _records;
};

}  // namespace testsupport
