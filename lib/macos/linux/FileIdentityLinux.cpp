/*
 * Takes a file's identity (device, inode, size and times) from stat data and reads whole files
 * together with it. The lookups differ only in what they ask the kernel about: the target of a
 * path, the entry at the path itself, or an open descriptor. When the kernel refuses, they give
 * nullopt.
 */
#include "macos/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace macos {

namespace {

FileIdentity identityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.size = static_cast<long long>(info.st_size);
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    return identity;
}

}  // namespace

std::optional<FileIdentity> fileIdentityAt(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

// A symbolic link gives its own identity here, not its target's.
std::optional<FileIdentity> entryIdentityAt(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

std::optional<FileIdentity> fileIdentityOf(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

// The path is looked up without following a link, so a link put in the file's place is compared as
// the link itself.
bool isFileAtPath(int descriptor, const std::string& path) {
    const auto open = fileIdentityOf(descriptor);
    const auto named = open ? entryIdentityAt(path) : std::nullopt;
    return named && open->isSameFileAs(*named);
}

WholeFile readWholeFile(const std::string& path) {
    WholeFile file;
    if (path.empty()) {
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or parent folder is no failure: the result stays empty, without identity.
        file.failed = errno != ENOENT && errno != ENOTDIR;
        if (file.failed) {
            file.identity = fileIdentityAt(path);
        }
        return file;
    }
    // Taken from the descriptor before reading, so it describes the file opened even if the path
    // is renamed meanwhile.
    file.identity = fileIdentityOf(fd);
    if (!file.identity) {
        ::close(fd);
        file.failed = true;
        return file;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            file.content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            file.failed = true;
            break;
        }
    }
    ::close(fd);
    return file;
}

}  // namespace macos
