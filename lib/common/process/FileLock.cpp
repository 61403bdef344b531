#include "common/process/FileLock.h"

#include "macos/FileIdentity.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

constexpr int kLockAttempts = 10;

// The lock file may lie in a folder every user can write to: it is never
// opened through a link planted there, nor handed to a child.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

// Read and write for everybody, so that a role of any user can open the file
// another user's role made and take the lock on it.
constexpr mode_t kLockFileMode = 0666;

bool lockWholeFile(int descriptor, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(descriptor, F_SETLK, &lock) == 0;
}

}  // namespace

FileLock::FileLock(const boost::filesystem::path& path, bool keep)
    : _path(path), _logger(ILogger::create("FileLock")), _keep(keep) {}

FileLock::~FileLock() {
    unlock();
    closeDescriptor();
}

void FileLock::closeDescriptor() {
    if (_descriptor >= 0) {
        ::close(_descriptor);
        _descriptor = -1;
    }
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

bool FileLock::createFile() {
    _logger->debug("Lock file doesnt exists. Create on path: %s", _path.c_str());
    // Exclusive: a file another process made meanwhile is used as it is.
    const int descriptor = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, kLockFileMode);
    if (descriptor < 0) {
        if (errno == EEXIST) {
            return true;
        }
        _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(), std::strerror(errno));
        return false;
    }
    // The mode the file asks for, whatever the file-creation mask took away.
    const bool permitted = ::fchmod(descriptor, kLockFileMode) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!permitted) {
        _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(), std::strerror(error));
        boost::system::error_code ignored;
        boost::filesystem::remove(_path, ignored);
        return false;
    }
    return true;
}

bool FileLock::tryLockOnce(bool& retry) {
    if (!macos::entryIdentityAt(_path.string()) && !createFile()) {
        return false;
    }
    closeDescriptor();
    _descriptor = ::open(_path.c_str(), O_RDWR | kOpenFlags);
    if (_descriptor < 0) {
        const int error = errno;
        // Removed by its holder between the test and the open: try again.
        retry = error == ENOENT;
        if (!retry) {
            _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(), std::strerror(error));
        }
        return false;
    }
    if (!lockWholeFile(_descriptor, F_WRLCK)) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES) {
            _logger->warning("Cannot lock file. Path: %s", _path.c_str());
        } else {
            _logger->warning("Exception thrown in file lock. Path: %s What: %s", _path.c_str(), std::strerror(error));
        }
        closeDescriptor();
        return false;
    }
    // An unlocking holder removes the file while it still holds the lock. If
    // the file locked now is no longer the one at the path, that holder has
    // just gone and another process may lock the new file: start again.
    if (macos::isFileAtPath(_descriptor, _path.string())) {
        _held = true;
        return true;
    }
    closeDescriptor();
    retry = true;
    return false;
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
    if (!lockWholeFile(_descriptor, F_UNLCK)) {
        _logger->warning("Exception thrown in file unlock. Path: %s What: %s", _path.c_str(), std::strerror(errno));
    }
}

}  // namespace common
