#pragma once

#include "macos/CodeSignature.h"
#include "macos/LaunchdTools.h"
#include "macos/MainBundle.h"
#include "macos/SystemFolders.h"

#include <string>
#include <vector>

namespace testsupport {

// Points the system folders of the stand-ins at a test's own folder: the
// launchd folders under root/, PID files under root/tmp/ and root/run/.
class ScopedSystemFolders {
public:
    explicit ScopedSystemFolders(const std::string& root);
    ~ScopedSystemFolders();
    ScopedSystemFolders(const ScopedSystemFolders&) = delete;
    ScopedSystemFolders& operator=(const ScopedSystemFolders&) = delete;

private:
    std::string _root;
    std::string _temporary;
    std::string _runtime;
};

// Makes the main bundle describe another executable.
class ScopedMainExecutable {
public:
    explicit ScopedMainExecutable(const std::string& path) { macos::setMainExecutablePath(path); }
    ~ScopedMainExecutable() { macos::setMainExecutablePath(std::string()); }
    ScopedMainExecutable(const ScopedMainExecutable&) = delete;
    ScopedMainExecutable& operator=(const ScopedMainExecutable&) = delete;
};

// Gives the program outside a bundle a code-signing identity.
class ScopedSigningIdentity {
public:
    explicit ScopedSigningIdentity(const std::string& identity) { macos::setCodeSigningIdentity(identity); }
    ~ScopedSigningIdentity() { macos::setCodeSigningIdentity(std::string()); }
    ScopedSigningIdentity(const ScopedSigningIdentity&) = delete;
    ScopedSigningIdentity& operator=(const ScopedSigningIdentity&) = delete;
};

// Makes the program call our launchctl with its state in `stateFolder`, and
// su at `suPath`.
class ScopedLaunchdTools {
public:
    ScopedLaunchdTools(const std::string& stateFolder, const std::string& suPath = "/bin/su");
    ~ScopedLaunchdTools();
    ScopedLaunchdTools(const ScopedLaunchdTools&) = delete;
    ScopedLaunchdTools& operator=(const ScopedLaunchdTools&) = delete;

    const std::vector<std::string>& command() const { return _command; }

private:
    std::vector<std::string> _command;
    std::string _previousSu;
};

// Our launchctl program as the build puts it.
std::string launchctlProgram();

}  // namespace testsupport
