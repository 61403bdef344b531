#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The windows, menus and texts the build puts beside the programs, by name,
// for an installation of a user interface (RoleInstall::Options::programs).
inline std::vector<std::string> bundleResourceNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLON_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "messages.bin" || name.find(".window.json") != std::string::npos ||
            name.find(".view.json") != std::string::npos || name.find(".menu.json") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace testsupport
