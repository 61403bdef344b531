#pragma once

#include <string>
#include <vector>

namespace interprocess {

// A payload as it may be shown in a log line: the value of every member
// named "password", "pinCode" or "text" (the clipboard's), at any depth and also inside JSON texts
// nested as strings, reads "***". Text that is not JSON, or holds no such
// member, comes back unchanged. The log sinks' own masking of sensitive
// values still applies on top.
std::string maskPayload(const std::string& text);

// The same walk for other secrets: the value of every member whose name is
// one of the names (compared exactly) reads "***".
std::string maskMembers(const std::string& text, const std::vector<std::string>& names);

}  // namespace interprocess
