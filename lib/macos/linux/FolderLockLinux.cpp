/*
 * Holds an exclusive flock on a folder for the object's lifetime, waiting until it is free; a
 * failure is kept in _error.
 */
#include "macos/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace macos {

FolderLock::FolderLock(const std::string& folder) {
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        _error = errno;
        return;
    }
    int result = 0;
    while ((result = ::flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        _error = errno;
        ::close(descriptor);
        return;
    }
    // Set only once the lock is held, so the destructor never closes a failed descriptor twice.
    _descriptor = descriptor;
}

FolderLock::~FolderLock() {
    if (_descriptor >= 0) {
        ::close(_descriptor);  // releases the lock
    }
}

}  // namespace macos
