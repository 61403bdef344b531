/*
 * Converts log records, metric records and log events to compact JSON text and back. A writer
 * fills a rapidjson document and hands it to one shared text step, which gives an empty string
 * when the value cannot be written. A reader first requires the text to parse as a JSON object,
 * then fills the caller's value in place. The log record is mapped member by member here, while
 * the other two types bring their own ToJSON and FromJSON.
 */
#include "common/logging/LogJson.h"

#include "common/logging/JsonLogEvent.h"
#include "common/metrics/JsonMembers.h"
#include "persistence/JsonParse.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace common {

namespace {

using metrics::jsonStringRef;

// The writer stops at a value JSON cannot hold (a number that is not
// finite); what it wrote up to there is no JSON text at all.
std::string compactText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!value.Accept(writer)) {
        return std::string();
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The object test comes after the parse and guards the readers: rapidjson allows FindMember only
// on an object, so an array or a bare number has to fail here.
bool parseObject(const std::string& text, rapidjson::Document& document) {
    return !persistence::parseJson(document, text.data(), text.size()).IsError() && document.IsObject();
}

bool readString(const rapidjson::Value& object, const char* name, std::string& field) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd()) {
        return true;
    }
    if (!member->value.IsString()) {
        return false;
    }
    // The explicit length keeps text that follows an embedded NUL, which a JSON string can carry
    // as an escape.
    field.assign(member->value.GetString(), member->value.GetStringLength());
    return true;
}

// The test and the getter are pointers to Value members, so one body serves numbers and booleans.
// They must match, because a rapidjson getter requires the value to hold its type.
template <typename T, typename Test, typename Get>
bool readValue(const rapidjson::Value& object, const char* name, T& field, Test test, Get get) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd()) {
        return true;
    }
    if (!(member->value.*test)()) {
        return false;
    }
    field = static_cast<T>((member->value.*get)());
    return true;
}

}  // namespace

std::string toJsonText(const ILoggerSink::Record& record) {
    rapidjson::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    document.AddMember("_app", jsonStringRef(record._app), allocator);
    document.AddMember("_processId", jsonStringRef(record._processId), allocator);
    document.AddMember("_epochMillis", rapidjson::Value(record._epochMillis), allocator);
    document.AddMember("_threadId", jsonStringRef(record._threadId), allocator);
    document.AddMember("_isMainThread", rapidjson::Value(record._isMainThread), allocator);
    document.AddMember("_level", rapidjson::Value(static_cast<std::uint32_t>(record._level)), allocator);
    document.AddMember("_facility", jsonStringRef(record._facility), allocator);
    document.AddMember("_message", jsonStringRef(record._message), allocator);
    // An empty tag means there is no metric to send, so the member is left out.
    if (!record._metric.tag.empty()) {
        rapidjson::Value metric;
        record._metric.ToJSON(metric, allocator);
        document.AddMember("_metric", metric, allocator);
    }
    return compactText(document);
}

bool fromJsonText(const std::string& text, ILoggerSink::Record& record) {
    rapidjson::Document document;
    if (!parseObject(text, document)) {
        return false;
    }
    std::uint32_t level = static_cast<std::uint32_t>(record._level);
    // The chain stops at the first member of the wrong type, with the earlier ones already stored:
    // a numeric _threadId gives false, yet _app, _processId and _epochMillis may have changed.
    const bool read = readString(document, "_app", record._app) && readString(document, "_processId", record._processId)
                      && readValue(document, "_epochMillis", record._epochMillis, &rapidjson::Value::IsUint64,
                                   &rapidjson::Value::GetUint64)
                      && readString(document, "_threadId", record._threadId)
                      && readValue(document, "_isMainThread", record._isMainThread, &rapidjson::Value::IsBool,
                                   &rapidjson::Value::GetBool)
                      && readValue(document, "_level", level, &rapidjson::Value::IsUint, &rapidjson::Value::GetUint)
                      && readString(document, "_facility", record._facility)
                      && readString(document, "_message", record._message);
    if (!read) {
        return false;
    }
    record._level = static_cast<ILogger::Level>(level);
    // The text carries milliseconds only, so the time is rebuilt from them: 1500 becomes 1500000
    // microseconds.
    record._time = ILoggerSink::TimePoint(std::chrono::microseconds(record._epochMillis * 1000));
    const auto metric = document.FindMember("_metric");
    return metric == document.MemberEnd() || record._metric.FromJSON(metric->value);
}

std::string toJsonText(const metrics::Record& record) {
    rapidjson::Document document;
    record.ToJSON(document, document.GetAllocator());
    return compactText(document);
}

bool fromJsonText(const std::string& text, metrics::Record& record) {
    rapidjson::Document document;
    return parseObject(text, document) && record.FromJSON(document);
}

std::string toJsonText(const JsonLogEvent& event) {
    rapidjson::Document document;
    // The event's values may live in the document's allocator, so the document has to outlast the
    // text step.
    event.ToJSON(document, document.GetAllocator());
    return compactText(document);
}

bool fromJsonText(const std::string& text, JsonLogEvent& event) {
    rapidjson::Document document;
    return parseObject(text, document) && event.FromJSON(document);
}

}  // namespace common
