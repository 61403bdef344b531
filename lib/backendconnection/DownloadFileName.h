#pragma once

#include <optional>
#include <string>

namespace common {

// The text after the first "filename=" of a Content-Disposition value, to the
// end of the value and unchanged (quotes and further parameters stay);
// nothing when there is no "filename=".
std::optional<std::string> filenameParameter(const std::string& contentDisposition);

// The file name a "filename=" value means: a quoted string without its quotes,
// its escapes and the parameters after it; any other text as it is.
std::string unquotedFileName(const std::string& value);

// The name a server gave when it is one name of a file to join to a folder;
// empty when it holds a path separator, is empty, "." or "..", or holds a
// control character.
std::string safeFileName(const std::string& serverName);

}  // namespace common
