#include "common/logging/Sensitive.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace common {

std::string markSensitive(const std::string& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("sensitive");
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace common
