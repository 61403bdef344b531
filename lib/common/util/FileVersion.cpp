#include "common/util/FileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace common::util {

namespace {

// Longer than any file system's tick of its file times.
constexpr long long kUnseenWindowNs = 2'000'000'000LL;

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec now() {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

FileVersion versionOf(const struct stat& info) {
    FileVersion version;
    version.exists = true;
    version.device = static_cast<unsigned long long>(info.st_dev);
    version.inode = static_cast<unsigned long long>(info.st_ino);
    version.size = static_cast<long long>(info.st_size);
#ifdef __APPLE__
    version.modified = info.st_mtimespec;
    version.changed = info.st_ctimespec;
#else
    version.modified = info.st_mtim;
    version.changed = info.st_ctim;
#endif
    version.takenAt = now();
    return version;
}

}  // namespace

bool FileVersion::sameFileAs(const FileVersion& other) const {
    if (!exists || !other.exists) {
        return exists == other.exists;
    }
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

bool FileVersion::mayChangeUnseen() const {
    return exists && nanoseconds(takenAt) - nanoseconds(changed) < kUnseenWindowNs;
}

FileVersion fileVersionAt(const boost::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        FileVersion missing;
        missing.takenAt = now();
        return missing;
    }
    return versionOf(info);
}

FileRead readFileVersion(const boost::filesystem::path& path) {
    FileRead read;
    read.version.takenAt = now();
    if (path.empty()) {
        return read;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.failed = errno != ENOENT && errno != ENOTDIR;
        if (read.failed) {
            read.version = fileVersionAt(path);
        }
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        read.failed = true;
        return read;
    }
    read.version = versionOf(info);
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            read.content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            read.failed = true;
            break;
        }
    }
    ::close(fd);
    return read;
}

}  // namespace common::util
