#include "common/logging/Sensitive.h"

#include "common/util/Json.h"

#include "persistence/Sensitive.h"

namespace common {

std::string markSensitive(const std::string& value) {
    std::string text;
    util::json_serialize(persistence::Sensitive<std::string>(value), text);
    return text;
}

}  // namespace common
