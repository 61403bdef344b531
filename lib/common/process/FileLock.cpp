#include "common/process/FileLock.h"

#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/file_lock.hpp>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr int kLockAttempts = 10;

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileId> fileAt(const boost::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileId{info.st_dev, info.st_ino};
}

}  // namespace

FileLock::FileLock(const boost::filesystem::path& path, bool keep)
    : _path(path), _logger(ILogger::create("FileLock")), _keep(keep) {}

FileLock::~FileLock() {
    unlock();
    _lock.reset();
}

bool FileLock::lock() {
    if (_held) {
        return true;
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        bool retry = false;
        if (tryLockOnce(retry)) {
            return true;
        }
        if (!retry) {
            return false;
        }
    }
    _logger->warning("Cannot lock file. Path: %s", _path.c_str());
    return false;
}

bool FileLock::tryLockOnce(bool& retry) {
    std::optional<FileId> before = fileAt(_path);
    if (!before) {
        _logger->debug("Lock file doesnt exists. Create on path: %s", _path.c_str());
        // Readable by all, writable by the owner only; nothing is ever written.
        const int descriptor = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (descriptor < 0 || ::fchmod(descriptor, 0644) != 0) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(),
                             "cannot create the lock file");
            return false;
        }
        ::close(descriptor);
        before = fileAt(_path);
    }
    try {
        _lock = std::make_unique<boost::interprocess::file_lock>(_path.c_str());
        if (!_lock->try_lock()) {
            _logger->warning("Cannot lock file. Path: %s", _path.c_str());
            _lock.reset();
            return false;
        }
    } catch (const boost::interprocess::interprocess_exception& exception) {
        _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(), exception.what());
        _lock.reset();
        return false;
    }
    // An unlocking holder removes the file while it still holds the lock. If
    // the file locked now is no longer the one at the path, that holder has
    // just gone and another process may lock the new file: start again.
    if (before && fileAt(_path) == before) {
        _held = true;
        return true;
    }
    release();
    _lock.reset();
    retry = true;
    return false;
}

void FileLock::release() {
    try {
        _lock->unlock();
    } catch (const boost::interprocess::interprocess_exception& exception) {
        _logger->warning("Exception thrown in file unlock. Path: %s What: %s", _path.c_str(), exception.what());
    }
}

void FileLock::unlock() {
    if (!_held) {
        return;
    }
    _held = false;
    if (!_keep) {
        boost::system::error_code error;
        boost::filesystem::remove(_path, error);
        if (error) {
            _logger->warning("Exception thrown in file unlock. Path: %s What: %s", _path.c_str(),
                             error.message().c_str());
        }
    }
    release();
}

}  // namespace common
