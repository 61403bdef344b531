#pragma once

#include <string>

namespace common::util {

// Replaces the file's content with `content` and one "\n". False for an empty
// path or a file that cannot be opened; a failure while writing is not seen.
bool saveContentToFile(const std::string& path, const std::string& content);

}  // namespace common::util
