#pragma once

#include <string>

namespace testsupport {

// Whether anything exists at the path (a link counts, whatever it points to).
bool fileExists(const std::string& path);

// The permission bits (07777) of what is at the path; 0 when nothing is.
unsigned fileMode(const std::string& path);

}  // namespace testsupport
