#include "crashpad/handler/PendingReport.h"

#include "crashpad/handler/ReadToEnd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crashpad::handler {

std::unique_ptr<PendingReport> PendingReport::take(const base::FilePath& path) {
    const int fd = ::open(path.value().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // The lock goes with the descriptor, so a handler that dies lets go.
    // A report that another handler uploaded and moved between our listing
    // and our lock is no longer at its path.
    struct stat opened {};
    struct stat listed {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::stat(path.value().c_str(), &listed) != 0 || opened.st_ino != listed.st_ino ||
        opened.st_dev != listed.st_dev) {
        ::close(fd);
        return nullptr;
    }
    std::string content;
    if (!readToEnd(fd, &content)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PendingReport>(new PendingReport(path, fd, std::move(content)));
}

PendingReport::PendingReport(base::FilePath path, int fd, std::string content)
    : _path(std::move(path)), _fd(fd), _content(std::move(content)) {}

PendingReport::~PendingReport() {
    ::close(_fd);
}

}  // namespace crashpad::handler
