#pragma once

#include "common/util/Json.h"

#include <string>

namespace testsupport {

// The value's compact JSON text; empty when it has none.
template <typename T>
std::string jsonText(const T& value) {
    std::string text;
    common::util::json_serialize(value, text);
    return text;
}

}  // namespace testsupport
