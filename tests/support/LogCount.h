#pragma once

#include "support/RecordingSink.h"

#include <cstddef>
#include <string>

namespace testsupport {

// How many records of the level carry exactly this message.
inline std::size_t countLogged(const RecordingSink& sink, common::ILogger::Level level, const std::string& message) {
    std::size_t count = 0;
    for (const auto& record : sink.records()) {
        if (record._level == level && record._message == message) {
            ++count;
        }
    }
    return count;
}

}  // namespace testsupport
