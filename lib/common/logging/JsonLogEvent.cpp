/*
 * Converts a log record to its wire form and back. The constructor flattens the record into texts,
 * ToJSON writes them as members of one object, and FromJSON sorts the members it finds into the
 * fixed fields and the metric values. The tag decides whether a record counts as a metric when it
 * is written.
 */
#include "common/logging/JsonLogEvent.h"

#include "common/logging/LevelName.h"
#include "persistence/Json.h"

namespace common {

using persistence::stringReference;

// The message is masked here, so the event never holds the sensitive text. The session id comes
// from the caller because a record carries none.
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

bool JsonLogEvent::ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const {
    value.SetObject();
    value.AddMember("time", stringReference(time), allocator);
    value.AddMember("processId", stringReference(processId), allocator);
    value.AddMember("threadId", stringReference(threadId), allocator);
    value.AddMember("level", stringReference(level), allocator);
    value.AddMember("app", stringReference(app), allocator);
    value.AddMember("facility", stringReference(facility), allocator);
    value.AddMember("message", stringReference(message), allocator);
    value.AddMember("sessionId", stringReference(sessionId), allocator);
    // Without a tag the values are left out, even if the map has some.
    if (tag.empty()) {
        return true;
    }
    value.AddMember("tag", stringReference(tag), allocator);
    // The names listed must match the members added above and the table in FromJSON; a new fixed
    // member has to go into all three. A value called "level" is written as "metric_level" and
    // keeps that name when read back, as FromJSON does not strip the prefix.
    return metrics::addMetricMembers(
        value, values, {"time", "processId", "threadId", "level", "app", "facility", "message", "sessionId", "tag"},
        allocator);
}

// Fields whose member is absent keep what they held, so a fresh event without "level" stays at
// "Info". Anything but an object is refused before a field changes.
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
                // A fixed member that is not a string is skipped.
                persistence::JSONDeserializer<std::string>()(member->value, this->*field);
                break;
            }
        }
        // A fixed name ends here even when its value had the wrong type, so a numeric "level" does
        // not turn up among the metric values.
        if (isFixed) {
            continue;
        }
        if (std::optional<metrics::Value> metric = metrics::valueFromJson(member->value)) {
            // When a name occurs twice, the later value wins.
            values[name] = std::move(*metric);
        }
    }
    return true;
}

}  // namespace common
