/*
 * Renders a string as the sensitive JSON object by wrapping it in persistence::Sensitive.
 */
#include "common/logging/Sensitive.h"

#include "persistence/Json.h"
#include "persistence/Sensitive.h"

namespace common {

std::string markSensitive(const std::string& value) {
    return persistence::json_text(persistence::Sensitive<std::string>(value));
}

}  // namespace common
