/*
 * Makes folders of mode 0700, and accepts an existing one only if it is a real directory owned by
 * the effective user. Failures return false or an empty path, with the reason in the caller's
 * string when one is given.
 */
#include "macos/PrivateFolder.h"

#include "macos/SystemFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace macos {

namespace {

bool fail(std::string* problem, const std::string& why, int error) {
    if (problem != nullptr) {
        *problem = why + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    }
    return false;
}

}  // namespace

bool makePrivateFolder(const std::string& folder, std::string* problem) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(problem, "cannot make " + folder, errno);
    }
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the directory check below.
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail(problem, "cannot read " + folder, errno);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return fail(problem, folder + " is not a folder of this user", 0);
    }
    // An existing folder of mode 0755 is narrowed here; one of mode 01700 loses its sticky bit.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return fail(problem, "cannot restrict " + folder, errno);
    }
    return true;
}

// User 1000 gets a folder whose name ends in 1000, so users sharing a prefix do not collide.
std::string userTemporaryFolder(std::string* problem) {
    const uid_t user = ::geteuid();
    const std::string folder =
        (user == 0 ? runtimeFilesPrefix() : temporaryFilesPrefix()) + "quillon-" + std::to_string(user);
    return makePrivateFolder(folder, problem) ? folder : std::string();
}

}  // namespace macos
