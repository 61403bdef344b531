/*
 * Builds setpriv command lines that run a program under another user id, and opens folder paths so
 * that such a program can reach a test's files.
 */
#include "support/OtherUser.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr const char* kSetpriv = "/usr/bin/setpriv";
}  // namespace

bool canRunAsOtherUser() {
    return ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0;
}

std::vector<std::string> asOtherUser(const std::vector<std::string>& command) { return asUser(kOtherUserId, command); }

std::vector<std::string> asUser(int uid, const std::vector<std::string>& command) {
    const std::string id = std::to_string(uid);
    std::vector<std::string> full{kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

void openPathForOtherUsers(const std::string& folder) {
    // Climbs from the folder to just below the root: for /tmp/a it changes /tmp/a, then /tmp. A
    // folder that stat fails on is skipped.
    for (std::filesystem::path path = folder; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            ::chmod(path.c_str(), (info.st_mode & 07777) | S_IXOTH);
        }
    }
}

}  // namespace testsupport
