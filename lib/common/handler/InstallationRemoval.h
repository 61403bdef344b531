#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace common::handler {

// Why the folder must not be deleted as the installation's own folder, or
// empty when it may be. A folder qualifies only when it is absolute, is
// neither the root, a system folder nor a user's home folder (or above one),
// and holds both this installation's bundle (or executable) and its
// "appdata" folder: so a bundle dropped into a shared folder never takes its
// neighbours with it.
std::string refusalToDeleteInstallation(const boost::filesystem::path& folder,
                                        const boost::filesystem::path& bundle);

}  // namespace common::handler
