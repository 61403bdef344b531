#pragma once

#include "common/params/IParams.h"

#include <map>
#include <string>

namespace testsupport {

// Every key of a parameter source with the value it reads as.
inline std::map<std::string, std::string> paramValues(const common::IParams& params) {
    std::map<std::string, std::string> values;
    for (const std::string& key : params.getKeys()) {
        values[key] = params.getValue(key, "");
    }
    return values;
}

}  // namespace testsupport
