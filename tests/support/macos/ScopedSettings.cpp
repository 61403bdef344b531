/*
 * Redirects process-wide settings to a test's folders and tools while an object lives. The
 * constructors save the old values first, so nested objects must end in reverse order.
 */
#include "support/macos/ScopedSettings.h"

#include <filesystem>

namespace testsupport {

ScopedSystemFolders::ScopedSystemFolders(const std::string& root)
    : _root(macos::systemFilesRoot()),
      _temporary(macos::temporaryFilesPrefix()),
      _runtime(macos::runtimeFilesPrefix()) {
    // Made before a setting changes: if this throws, the destructor will not run to undo anything.
    std::filesystem::create_directories(root + "/tmp");
    std::filesystem::create_directories(root + "/run");
    macos::setSystemFilesRoot(root);
    macos::setTemporaryFilesPrefix(root + "/tmp/");
    macos::setRuntimeFilesPrefix(root + "/run/");
}

ScopedSystemFolders::~ScopedSystemFolders() {
    macos::setSystemFilesRoot(_root);
    macos::setTemporaryFilesPrefix(_temporary);
    macos::setRuntimeFilesPrefix(_runtime);
}

std::string launchctlProgram() {
    return std::string(QUILLON_BIN_DIR) + "/launchctl";
}

ScopedLaunchdTools::ScopedLaunchdTools(const std::string& stateFolder, const std::string& suPath)
    : _command{launchctlProgram(), "--state-folder", stateFolder}, _previousSu(macos::suPath()) {
    macos::setLaunchctlCommand(_command);
    macos::setSuPath(suPath);
}

ScopedLaunchdTools::~ScopedLaunchdTools() {
    // The command goes back to an empty list, not an earlier one, so these objects should not
    // overlap.
    macos::setLaunchctlCommand({});
    macos::setSuPath(_previousSu);
}

}  // namespace testsupport
