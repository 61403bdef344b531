#pragma once

#include "common/logging/ILogger.h"

#include <memory>
#include <string>

namespace common {

// The single-instance lock of a role: an exclusive flock on its PID file. The
// file holds nothing; it exists only to be locked. The system drops the lock
// when the process dies, so a file left by a crash never stops a start.
class ProcessMutex {
public:
    // Where the PID file lives: the per-user temporary folder, or the system's
    // run folder for a service (name + "Service"). A name too long for a file
    // name of that folder is replaced by its SHA-256 digest, so that the lock
    // can always be taken.
    enum MutexMode : std::int32_t {
        UserMode = 0,
        ServiceMode = 1,
    };

    // Results of createMutex and openMutex.
    static constexpr int kLocked = 0;
    static constexpr int kHeldByAnother = 1;
    static constexpr int kFailed = 2;  // openMutex: also "nobody holds it"
    static constexpr int kNoFile = 3;  // openMutex only

    ProcessMutex(const std::string& name, MutexMode mode);
    ~ProcessMutex();
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    // Takes the lock for the life of this object.
    int createMutex();
    // Tells whether another process holds the lock, leaving it free again.
    int openMutex();

    const std::string& path() const { return _path; }

private:
    std::string _path;
    std::unique_ptr<ILogger> _logger;
    int _descriptor = -1;
};

}  // namespace common
