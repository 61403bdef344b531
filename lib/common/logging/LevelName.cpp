/*
 * Turns a log level into its name, using the shared enum helper on a fixed table.
 */
#include "common/logging/LevelName.h"

#include "common/util/EnumName.h"

namespace common {

const char* levelName(ILogger::Level level) {
    static const char* const kLevelNames[] = {"Trace", "Debug", "Info", "Warning", "Error", "Fatal", "None"};
    return util::enumName(level, kLevelNames);
}

}  // namespace common
