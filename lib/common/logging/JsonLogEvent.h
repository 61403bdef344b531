#pragma once

#include "common/logging/ILoggerSink.h"
#include "common/metrics/Record.h"

#include "persistence/JsonAllocator.h"

#include <map>
#include <string>

namespace common {

// One log record as it leaves the process for the logger process and the
// log-collection service. Its member names and formats are a wire format
// shared with both.
struct JsonLogEvent {
    std::string time;
    std::string processId;
    std::string threadId;
    std::string level = "Info";
    std::string app;
    std::string facility;
    std::string message;
    std::string sessionId;
    std::string tag;
    std::map<std::string, metrics::Value> values;

    JsonLogEvent() = default;
    JsonLogEvent(const ILoggerSink::Record& record, const std::string& eventSessionId);

    // {"time", "processId", "threadId", "level", "app", "facility", "message",
    // "sessionId"} and, for a metric, "tag" and one member per value. A value
    // named like one of these members goes under "metric_" plus its name, so
    // that it cannot take the member's place when read back. Texts are added
    // as references: the event must outlive the document until it is written.
    // False for a metric value that JSON cannot hold.
    bool ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const;
    // Members of a fixed name replace their field; any other number or string
    // member is a metric value. Members of other JSON types are skipped.
    bool FromJSON(const rapidjson::Value& value);
};

}  // namespace common
