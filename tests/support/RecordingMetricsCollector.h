#pragma once

#include "common/metrics/IMetricsCollector.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A metrics collector that keeps every record it is given, from any thread.
class RecordingMetricsCollector final : public common::metrics::IMetricsCollector {
public:
    void addRecord(common::metrics::Record&& record) override {
        std::lock_guard<std::mutex> lock(_mutex);
        records.push_back(std::move(record));
    }
    void addErrorRecord(common::metrics::Record&& record) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            errorTags.push_back(record.tag);
        }
        addRecord(std::move(record));
    }
    void flush() override {}
    boost::signals2::connection connectFlushingSignal(std::function<void()> /*callback*/) override { return {}; }

    // A copy, safe while another thread adds records.
    std::vector<common::metrics::Record> snapshot() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return records;
    }

    // The records of one tag.
    std::vector<common::metrics::Record> recordsOf(const std::string& tag) const {
        std::vector<common::metrics::Record> found;
        for (const auto& record : snapshot()) {
            if (record.tag == tag) {
                found.push_back(record);
            }
        }
        return found;
    }

    // Read directly only while no other thread adds records.
    std::vector<common::metrics::Record> records;
    // The tags of the records given as errors, also in records.
    std::vector<std::string> errorTags;

private:
    mutable std::mutex _mutex;
};

}  // namespace testsupport
