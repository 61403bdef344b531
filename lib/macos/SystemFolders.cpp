/*
 * Keeps four process-wide path texts, each in a function-local static that starts with its
 * default. The getters hand out references to these texts, so a later set also changes what an
 * earlier caller holds. No lock guards them, which is why the setters must be done before other
 * threads read.
 */
#include "macos/SystemFolders.h"

namespace macos {

namespace {
std::string& rootSetting() {
    static std::string value = "/";
    return value;
}
std::string& temporarySetting() {
    static std::string value = "/var/tmp/";
    return value;
}
std::string& temporaryDirectorySetting() {
    static std::string value = "/tmp";
    return value;
}
std::string& runtimeSetting() {
    static std::string value = "/var/run/";
    return value;
}
}  // namespace

void setSystemFilesRoot(const std::string& root) {
    // Only this setting replaces an empty text; the other three take it as given.
    rootSetting() = root.empty() ? std::string("/") : root;
}

const std::string& systemFilesRoot() {
    return rootSetting();
}

void setTemporaryFilesPrefix(const std::string& prefix) {
    temporarySetting() = prefix;
}

const std::string& temporaryFilesPrefix() {
    return temporarySetting();
}

void setTemporaryDirectory(const std::string& folder) {
    temporaryDirectorySetting() = folder;
}

const std::string& temporaryDirectory() {
    return temporaryDirectorySetting();
}

void setRuntimeFilesPrefix(const std::string& prefix) {
    runtimeSetting() = prefix;
}

const std::string& runtimeFilesPrefix() {
    return runtimeSetting();
}

}  // namespace macos
