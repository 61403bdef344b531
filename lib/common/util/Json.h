#pragma once

#include "persistence/Json.h"

#include <string>

namespace common::util {

// The compact JSON text of a value the serialization framework knows: no
// blanks or line breaks, members in their declared order. On failure the
// text is left as it was.
template <typename T>
bool json_serialize(const T& value, std::string& text) {
    return persistence::json_serialize(value, text);
}

}  // namespace common::util
