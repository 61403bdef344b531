#pragma once

#include <string>

namespace macos {

// Where the program puts the files that live outside its own folder. Each is a
// setting so tests can point it at a temporary folder; set at start-up or by
// tests only, before anything uses it.

// The base of the system-wide launchd folders ("Library/LaunchDaemons",
// "Library/LaunchAgents" below it): "/".
void setSystemFilesRoot(const std::string& root);
const std::string& systemFilesRoot();

// The prefix of per-user PID files: "/var/tmp/". Used as text: prefix + name.
void setTemporaryFilesPrefix(const std::string& prefix);
const std::string& temporaryFilesPrefix();

// The system's folder for temporary files (the process's own temporary
// directory on the platform, found there without the environment): "/tmp".
void setTemporaryDirectory(const std::string& folder);
const std::string& temporaryDirectory();

// The prefix of service PID files: "/var/run/". Used as text: prefix + name.
void setRuntimeFilesPrefix(const std::string& prefix);
const std::string& runtimeFilesPrefix();

}  // namespace macos
