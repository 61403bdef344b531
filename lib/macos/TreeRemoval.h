#pragma once

#include <string>
#include <system_error>

namespace macos {

// Removes an entry with all it holds without ever following a symbolic link,
// also one that another user puts in place of a folder while the removal is
// under way: every step is taken from the folder opened before it, a link
// goes as a link and what it leads to stays. A folder nested deeper than
// `deepest` levels below the entry, or one that keeps filling up as it is
// emptied, stays (with what could not go).

// The entry `name` of the open folder `folder`. The first failure; none when
// it is gone, or was never there.
std::error_code removeTreeAt(int folder, const std::string& name, int deepest);

// The entry a path names: the path up to its last step is taken as it
// stands, the last step itself is never followed.
std::error_code removeTree(const std::string& path, int deepest);

}  // namespace macos
