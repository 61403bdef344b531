#pragma once

#include <string>

namespace macos {

// A folder that only this process's user (and root) may enter. Made with mode
// 0700 when missing. One that exists is used only when it is a real folder
// (not a link) of this user; it is then restricted to 0700, since someone may
// have opened it. False, with the reason in `problem` (when given), when the
// folder cannot be made or belongs to someone else.
bool makePrivateFolder(const std::string& folder, std::string* problem = nullptr);

// The user's own temporary folder, private as above, like the one the Mac
// gives every user (and root) for its sockets and temporary files. Here:
// "quillon-<uid>" below the runtime files prefix for root, where nobody else
// may create anything, and below the temporary files prefix for other users
// (SystemFolders.h). Empty, with the reason, when it cannot be made or
// someone else took the name.
std::string userTemporaryFolder(std::string* problem = nullptr);

}  // namespace macos
