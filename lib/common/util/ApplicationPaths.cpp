#include "common/util/ApplicationPaths.h"

#include "common/logging/ILogger.h"
#include "common/util/Utf.h"
#include "macos/MainBundle.h"

#include <boost/filesystem/operations.hpp>

namespace common::util {

namespace fs = boost::filesystem;

namespace {

fs::path canonicalOrRaw(const fs::path& raw) {
    try {
        return fs::canonical(raw, fs::current_path()).lexically_normal();
    } catch (const fs::filesystem_error&) {
        return raw.lexically_normal();
    }
}

// The data folder holds the logs, locks and crash reports of roles that run
// as root: only its owner may write there.
constexpr fs::perms kApplicationDataMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exe |
                                           fs::perms::others_read | fs::perms::others_exe;

bool createDirectoryWithMode(const fs::path& folder, fs::perms mode) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!error && fs::exists(status)) {
        return true;
    }
    if (!fs::create_directories(folder, error)) {
        // No error: the folder appeared since the check, made by another
        // process or thread starting at the same time. It exists, and its
        // bits are its maker's to set.
        if (!error) {
            return true;
        }
        ILogger::create("createAndSetFullAccessRightsToDirectory")
            ->error("Cannot create folder. Error: %s", error.message().c_str());
        return false;
    }
    fs::permissions(folder, mode);
    return true;
}

}  // namespace

fs::path getExecutablePathAndFilename() {
    return canonicalOrRaw(macos::mainBundleExecutablePath());
}

fs::path getExecutablePath() {
    return getExecutablePathAndFilename().parent_path();
}

fs::path getApplicationMainPath() {
    const fs::path bundle = canonicalOrRaw(macos::mainBundlePath());
    // Inside a bundle the executable lies in Contents/MacOS below it, and the
    // main folder is the one holding the bundle.
    if (bundle != getExecutablePath()) {
        return bundle.parent_path();
    }
    return bundle;
}

fs::path getUserWritePath() {
    const fs::path folder = getApplicationMainPath() / "appdata";
    try {
        if (createDirectoryWithMode(folder, kApplicationDataMode)) {
            return folder;
        }
    } catch (const fs::filesystem_error&) {
        // A folder whose bits could not be set counts as missing: path
        // queries never fail.
    }
    return {};
}

bool createAndSetFullAccessRightsToDirectory(const std::wstring& path) {
    return createDirectoryWithMode(fs::path(toString(path)), fs::perms::all_all);
}

std::string getWorkingPath() {
    boost::system::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? std::string() : current.string();
}

void setWorkingPath(const fs::path& path) {
    boost::system::error_code error;
    if (fs::exists(path, error)) {
        fs::current_path(path, error);
    }
}

}  // namespace common::util
