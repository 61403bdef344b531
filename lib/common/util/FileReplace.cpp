#include "common/util/FileReplace.h"

#include "macos/FileContent.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace common::util {

namespace {

// Unique per process and call, so that two writers never share a temporary
// file.
std::string temporaryName(const boost::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    return "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

void syncFolder(const boost::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool replace(const boost::filesystem::path& path, const std::string& content, const unsigned* mode) {
    if (path.empty()) {
        return false;
    }
    const boost::filesystem::path target = replacedFileOf(path);
    const boost::filesystem::path folder = target.parent_path();
    const boost::filesystem::path temporary = folder / temporaryName(target);

    // A private file is private while it is written too.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode != nullptr ? 0600 : 0666);
    if (fd < 0) {
        return false;
    }
    bool kept = true;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        // Only root may give the file away; another process keeps the file
        // as its own, which is what it could write anyway. The mode must
        // follow, or a file kept private would become readable.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            errno = 0;
        }
        kept = ::fchmod(fd, (mode != nullptr ? *mode : old.st_mode) & 07777) == 0;
    } else if (mode != nullptr) {
        kept = ::fchmod(fd, *mode & 07777) == 0;
    }
    const bool written = kept && macos::writeAll(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace

// The target of a symbolic link is replaced, so that the link stays a link.
boost::filesystem::path replacedFileOf(const boost::filesystem::path& path) {
    boost::system::error_code error;
    if (boost::filesystem::is_symlink(boost::filesystem::symlink_status(path, error))) {
        const boost::filesystem::path target = boost::filesystem::weakly_canonical(path, error);
        if (!error) {
            return target;
        }
    }
    return path;
}

bool replaceFileContent(const boost::filesystem::path& path, const std::string& content) {
    return replace(path, content, nullptr);
}

bool replaceFileContent(const boost::filesystem::path& path, const std::string& content, unsigned mode) {
    return replace(path, content, &mode);
}

}  // namespace common::util
