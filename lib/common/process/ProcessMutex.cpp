#include "common/process/ProcessMutex.h"

#include "common/cryptography/Hash.h"
#include "macos/FileIdentity.h"
#include "macos/SystemFolders.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace common {

namespace {

// How often a start tries again when the file it locked was removed by an
// instance that was just ending.
constexpr int kLockAttempts = 10;

// The name comes from parameters (a session or company id): it names a file
// in the folder and never a path elsewhere, so a separator in it is replaced.
std::string fileNamePart(std::string name) {
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// The longest file name the folder's file system takes.
std::size_t longestFileName(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::string pidFilePath(const std::string& name, ProcessMutex::MutexMode mode) {
    const bool service = mode == ProcessMutex::ServiceMode;
    const std::string prefix = service ? macos::runtimeFilesPrefix() : macos::temporaryFilesPrefix();
    const std::string suffix = service ? "Service.pid" : ".pid";
    // The prefix is used as text: what follows its last "/" begins the name.
    const auto slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::size_t leading = slash == std::string::npos ? prefix.size() : prefix.size() - slash - 1;
    std::string part = fileNamePart(name);
    if (leading + part.size() + suffix.size() > longestFileName(folder)) {
        // A name that long could never be created, and the role would run
        // unguarded: its digest, one per name, stands in for it.
        part = cryptography::Hash<cryptography::SHA256>::ToHexString(name.data(), name.size());
    }
    return prefix + part + suffix;
}

// The file sits in a folder every user may write to: never follow a link
// planted there, never hand the descriptor to a child.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

}  // namespace

ProcessMutex::ProcessMutex(const std::string& name, MutexMode mode)
    : _path(pidFilePath(name, mode)), _logger(ILogger::create("ProcessMutex")) {}

ProcessMutex::~ProcessMutex() {
    if (_descriptor < 0) {
        return;
    }
    // Remove the file while still holding its lock: a starting instance that
    // opened it before then finds, once it gets the lock, that the file is no
    // longer at the path, and tries again on the current one.
    if (macos::isFileAtPath(_descriptor, _path)) {
        ::unlink(_path.c_str());
    }
    ::flock(_descriptor, LOCK_UN);
    ::close(_descriptor);
}

int ProcessMutex::createMutex() {
    _logger->info("Create process mutex");
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int descriptor = ::open(_path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0644);
        if (descriptor < 0) {
            _logger->warning("Could not create PID file.");
            return kFailed;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK) {
                _logger->warning("Could not lock PID file, another instance is already running.");
                return kHeldByAnother;
            }
            _logger->warning("Could not lock PID file, error: %s", std::strerror(error));
            return kFailed;
        }
        if (macos::isFileAtPath(descriptor, _path)) {
            _descriptor = descriptor;
            return kLocked;
        }
        ::close(descriptor);
    }
    _logger->warning("Could not lock PID file, error: %s", "the file keeps being replaced");
    return kFailed;
}

int ProcessMutex::openMutex() {
    _logger->info("Open process mutex");
    const int descriptor = ::open(_path.c_str(), O_RDONLY | kOpenFlags);
    if (descriptor < 0) {
        return kNoFile;
    }
    int result = kFailed;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            result = kHeldByAnother;
        } else {
            _logger->warning("Could not lock PID file, error: %s", std::strerror(errno));
        }
    }
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    return result;
}

}  // namespace common
