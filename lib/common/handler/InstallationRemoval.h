#pragma once

#include "common/logging/ILogger.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace common::handler {

// What clean-up removes: the folders the installation lives in (the one that
// holds its programs and, when it is another, its working folder), each
// whole, with everything the installation put or made there; and, for a
// folder that may not go whole, the installation's own items in it (its
// bundle or executable and the programs beside it, "appdata", its parameter
// files, the folders it made for downloaded code).
struct Installation {
    std::vector<boost::filesystem::path> folders;
    std::vector<boost::filesystem::path> items;
};

// Deletes each folder whole unless it is one that holds far more than an
// installation (refusalToRemoveFolder): a bundle started from a shared folder
// (Downloads, /tmp) takes only its own items with it, and the folder stays.
// Nothing at all is deleted in a folder that is not an absolute folder below
// the root. A symbolic link met inside, also one put in place of a folder
// while the removal runs, goes as a link. Failures are logged; nothing throws.
void removeInstallation(const Installation& installation, const ILogger& logger);

// Why the folder itself must stay even when it is empty, or empty when it may
// go: the root, a relative path, a folder of the system, a folder every user
// may write in, a user's home folder (or one above it) and the folders a user
// keeps files, programs and settings in (Applications, Desktop, Documents,
// Downloads, Library, Movies, Music, Pictures, Public) are never removed.
std::string refusalToRemoveFolder(const boost::filesystem::path& folder);

}  // namespace common::handler
