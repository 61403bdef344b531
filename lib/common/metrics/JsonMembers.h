#pragma once

#include "common/metrics/Record.h"

#include <rapidjson/document.h>

#include <initializer_list>
#include <map>
#include <string>

namespace common::metrics {

// A JSON string value that refers to the text instead of copying it.
inline rapidjson::Value jsonStringRef(const std::string& text) {
    return rapidjson::Value(rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
}

// Appends one member per metric value to a JSON object that already holds
// its fixed members. A value named like a fixed member would add a second
// member of that name, which a reader takes for the fixed one (a value
// "message" would replace the log text): such a value goes under "metric_"
// plus its name, prefixed again until the name is free.
void addMetricMembers(rapidjson::Value& object, const std::map<std::string, Value>& values,
                      std::initializer_list<const char*> fixedMembers,
                      rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);

}  // namespace common::metrics
