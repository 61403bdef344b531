#pragma once

#include <string>

namespace macos {

// The folder under which the stand-ins read the system's facts (/proc, /sys,
// /etc). "/" in a running process; tests point it at a small fixture tree.
// Set once at start-up, before any reader runs.
void setSystemRoot(const std::string& root);
const std::string& systemRoot();

// An absolute system path ("/proc/meminfo") under the current system root.
std::string systemPath(const std::string& absolutePath);

}  // namespace macos
