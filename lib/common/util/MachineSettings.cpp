/*
 * Takes the settings file's path from the application's main folder and hands it on; when applying
 * it fails, the path and the reported problem are printed and the caller gets false.
 */
#include "common/util/MachineSettings.h"

#include "common/util/ApplicationPaths.h"
#include "macos/StandInSettings.h"

#include <cstdio>
#include <string>

namespace common::util {

bool applyMachineSettings() {
    const std::string path = (getApplicationMainPath() / macos::kStandInSettingsFileName).string();
    std::string problem;
    if (macos::applyStandInSettings(path, &problem)) {
        return true;
    }
    std::fprintf(stderr, "Cannot start: the settings file %s is damaged: %s.\n", path.c_str(), problem.c_str());
    return false;
}

}  // namespace common::util
