#include "common/logging/JsonLogEvent.h"

#include "common/logging/LevelName.h"
#include "common/metrics/JsonMembers.h"

#include <rapidjson/document.h>

namespace common {

using metrics::jsonStringRef;

JsonLogEvent::JsonLogEvent(const ILoggerSink::Record& record, const std::string& eventSessionId)
    : time(record.formattedDate()),
      processId(record._processId),
      threadId(record._threadId),
      level(levelName(record._level)),
      app(record._app),
      facility(record._facility),
      message(ILoggerSink::Record::asteriskSensitiveMessage(record._message)),
      sessionId(eventSessionId),
      tag(record._metric.tag),
      values(record._metric.values) {}

bool JsonLogEvent::ToJSON(rapidjson::Value& value,
                          rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) const {
    value.SetObject();
    value.AddMember("time", jsonStringRef(time), allocator);
    value.AddMember("processId", jsonStringRef(processId), allocator);
    value.AddMember("threadId", jsonStringRef(threadId), allocator);
    value.AddMember("level", jsonStringRef(level), allocator);
    value.AddMember("app", jsonStringRef(app), allocator);
    value.AddMember("facility", jsonStringRef(facility), allocator);
    value.AddMember("message", jsonStringRef(message), allocator);
    value.AddMember("sessionId", jsonStringRef(sessionId), allocator);
    if (tag.empty()) {
        return true;
    }
    value.AddMember("tag", jsonStringRef(tag), allocator);
    metrics::addMetricMembers(
        value, values, {"time", "processId", "threadId", "level", "app", "facility", "message", "sessionId", "tag"},
        allocator);
    return true;
}

bool JsonLogEvent::FromJSON(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return false;
    }
    const std::pair<const char*, std::string JsonLogEvent::*> fixed[] = {
        {"time", &JsonLogEvent::time},       {"processId", &JsonLogEvent::processId},
        {"threadId", &JsonLogEvent::threadId}, {"level", &JsonLogEvent::level},
        {"app", &JsonLogEvent::app},         {"facility", &JsonLogEvent::facility},
        {"message", &JsonLogEvent::message}, {"sessionId", &JsonLogEvent::sessionId},
        {"tag", &JsonLogEvent::tag},
    };
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        bool isFixed = false;
        for (const auto& [fixedName, field] : fixed) {
            if (name == fixedName) {
                isFixed = true;
                if (member->value.IsString()) {
                    (this->*field).assign(member->value.GetString(), member->value.GetStringLength());
                }
                break;
            }
        }
        if (isFixed) {
            continue;
        }
        if (std::optional<metrics::Value> metric = metrics::valueFromJson(member->value)) {
            values[name] = std::move(*metric);
        }
    }
    return true;
}

}  // namespace common
