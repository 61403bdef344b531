#pragma once

#include "common/logging/ILogger.h"

#include <boost/filesystem/path.hpp>

#include <memory>

namespace boost::interprocess {
class file_lock;
}  // namespace boost::interprocess

namespace common {

// A record lock (fcntl) on a lock file, held by this process. Record locks
// belong to the process: a second FileLock on the same file in the same
// process does not see the first as busy.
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
    bool tryLockOnce(bool& retry);
    void release();

    boost::filesystem::path _path;
    std::unique_ptr<boost::interprocess::file_lock> _lock;
    std::unique_ptr<ILogger> _logger;
    bool _keep;
    bool _held = false;
};

}  // namespace common
