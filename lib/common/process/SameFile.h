#pragma once

#include <string>

namespace common {

// Whether the open descriptor and the path name the same file: false once the
// file was removed or replaced at the path.
bool isSameFile(int descriptor, const std::string& path);

}  // namespace common
