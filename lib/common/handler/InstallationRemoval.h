#pragma once

#include "common/logging/ILogger.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace common::handler {

// What clean-up removes: the installation's own files and folders (its bundle
// or executable and the programs beside it, "appdata", its parameter files),
// and the folder that holds them.
struct Installation {
    boost::filesystem::path folder;
    std::vector<boost::filesystem::path> items;
};

// Deletes the installation's items, then its folder when nothing else is left
// in it: a bundle started from a shared folder (Downloads, /tmp) never takes
// its neighbours with it. Nothing at all is deleted when the folder is not an
// absolute folder below the root. Failures are logged; nothing throws.
void removeInstallation(const Installation& installation, const ILogger& logger);

// Why the folder itself must stay even when it is empty, or empty when it may
// go: the root, a relative path, a folder of the system, a user's home folder
// (or one above it) and the folders a user keeps files in (Desktop,
// Documents, Downloads) are never removed.
std::string refusalToRemoveFolder(const boost::filesystem::path& folder);

}  // namespace common::handler
