#pragma once

#include "common/logging/ILogger.h"

#include <boost/filesystem/path.hpp>

#include <memory>

namespace common {

// A record lock (fcntl, a write lock over the whole file) on a lock file,
// held by this process. Record locks belong to the process: a second FileLock
// on the same file in the same process does not see the first as busy. The
// file is made with mode 0666, so that the roles of every user can open it
// read-write and a file left by another user's role still guards; it is never
// opened through a symbolic link.
class FileLock {
public:
    // Without `keep`, unlocking also removes the lock file.
    FileLock(const boost::filesystem::path& path, bool keep);
    virtual ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when missing and takes the lock without waiting; true
    // when it is held now. Never throws.
    bool lock();
    // Releases the lock (and removes the file unless kept). Never throws.
    void unlock();

private:
    bool createFile();
    bool tryLockOnce(bool& retry);
    void closeDescriptor();

    boost::filesystem::path _path;
    // Open from the first lock until destruction; -1 while none is.
    int _descriptor = -1;
    std::unique_ptr<ILogger> _logger;
    bool _keep;
    bool _held = false;
};

}  // namespace common
