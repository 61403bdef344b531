/*
 * Looks at, appends to and reads files only after the kernel's facts show a regular file with a
 * single name. Reading and appending open first and check the open descriptor, so the file checked
 * is the file used even if the path is replaced meanwhile. A whole read is a tail read with the
 * largest possible count.
 */
#include "loggerprocess/PlainFiles.h"

#include "macos/FileContent.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace loggerprocess {

namespace {

// A file that grows while it is read is read no further than this.
constexpr int kMaxContent = 256 * 1024 * 1024;

bool isPlain(const struct stat& facts) {
    return S_ISREG(facts.st_mode) && facts.st_nlink == 1;
}

std::string native(const QString& path) {
    return path.toStdString();
}

// An open descriptor of a plain file, closed when it goes.
class PlainDescriptor {
public:
    PlainDescriptor(const QString& path, int flags, mode_t mode = 0) {
        _fd = ::open(native(path).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        // A file that fails the check is closed at once and leaves -1, so isOpen answers for a
        // failed open and a refused file alike.
        if (_fd >= 0 && (::fstat(_fd, &_facts) != 0 || !isPlain(_facts))) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~PlainDescriptor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    PlainDescriptor(const PlainDescriptor&) = delete;
    PlainDescriptor& operator=(const PlainDescriptor&) = delete;

    bool isOpen() const { return _fd >= 0; }
    int fd() const { return _fd; }
    const struct stat& facts() const { return _facts; }

private:
    int _fd = -1;
    struct stat _facts {};
};

}  // namespace

std::optional<PlainFileFacts> plainFileFacts(const QString& path) {
    struct stat facts {};
    // lstat describes a link itself, not its target, so a link fails the check as not regular.
    if (path.isEmpty() || ::lstat(native(path).c_str(), &facts) != 0 || !isPlain(facts)) {
        return std::nullopt;
    }
    PlainFileFacts result;
    result.size = facts.st_size;
    // 2 s and 5 ns give 2000000005; the widening comes before the multiplication so that the
    // product is computed in 64 bits.
    result.modified = static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    result.ownedByProcessUser = facts.st_uid == ::geteuid();
    return result;
}

bool appendToOwnPlainFile(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) {
        return false;
    }
    const PlainDescriptor file(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    // Checked before the first byte is written; a file just created here belongs to the effective
    // user and passes.
    if (!file.isOpen() || file.facts().st_uid != ::geteuid()) {
        return false;
    }
    return macos::writeAll(file.fd(), bytes.toStdString());
}

std::optional<QByteArray> readPlainFile(const QString& path) {
    return readPlainFileTail(path, INT64_MAX);
}

std::optional<QByteArray> readPlainFileTail(const QString& path, std::int64_t count) {
    const PlainDescriptor file(path, O_RDONLY);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    const std::int64_t size = file.facts().st_size;
    // Size 25 and count 10 start at 15; size 6 and count 10 start at 0.
    std::int64_t position = size > count ? size - count : 0;
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(file.fd(), buffer, sizeof(buffer), position);
        // A signal came before any data was read, so the same position is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0 || content.size() > kMaxContent) {
            break;
        }
        content.append(buffer, static_cast<int>(got));
        position += got;
    }
    // The file may grow during the read: from 25 to 30 bytes with count 10, 15 bytes are read and
    // those at 15 to 24 kept.
    return content.left(static_cast<int>(std::min<std::int64_t>(count, content.size())));
}

}  // namespace loggerprocess
