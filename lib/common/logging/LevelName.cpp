#include "common/logging/LevelName.h"

#include <cstddef>

namespace common {

namespace {
constexpr const char* kLevelNames[] = {"Trace", "Debug", "Info", "Warning", "Error", "Fatal", "None"};
}  // namespace

const char* levelName(ILogger::Level level) {
    const auto index = static_cast<std::size_t>(level);
    return index < std::size(kLevelNames) ? kLevelNames[index] : "Unknown";
}

}  // namespace common
