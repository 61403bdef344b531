#pragma once

#include <optional>
#include <string>

namespace common {

// The text after the first "filename=" of a Content-Disposition value, to the
// end of the value and unchanged (quotes and further parameters stay);
// nothing when there is no "filename=".
std::optional<std::string> filenameParameter(const std::string& contentDisposition);

// The name a server gave, made safe to join to a folder: its last path
// component, or empty when that is empty, "." or "..", or holds a control
// character.
std::string safeFileName(const std::string& serverName);

}  // namespace common
