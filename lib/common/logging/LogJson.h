#pragma once

#include "common/logging/ILoggerSink.h"

#include <string>

namespace common {

struct JsonLogEvent;

// The compact JSON texts of the logging types, and their readers. Each type
// has exactly one writer and one reader here so that the serialization
// framework can take them over without changing a byte. A writer gives an
// empty text when the value holds what JSON cannot (a metric value that is
// not a finite number), and the caller drops that record.

// {"_app":...,"_processId":...,"_epochMillis":...,"_threadId":...,
//  "_isMainThread":...,"_level":...,"_facility":...,"_message":...[,"_metric":{...}]}
std::string toJsonText(const ILoggerSink::Record& record);
// Members that are absent keep the record's value; a member of the wrong type,
// or text that is not a JSON object, gives false.
bool fromJsonText(const std::string& text, ILoggerSink::Record& record);

std::string toJsonText(const metrics::Record& record);
bool fromJsonText(const std::string& text, metrics::Record& record);

std::string toJsonText(const JsonLogEvent& event);
bool fromJsonText(const std::string& text, JsonLogEvent& event);

}  // namespace common
