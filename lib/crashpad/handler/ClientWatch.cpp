#include "crashpad/handler/ClientWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace crashpad::handler {

void waitForProcessEnd(pid_t pid) {
    // A process descriptor becomes readable when the process ends and, unlike
    // a pid, never names another process that reuses the number.
    // Called through syscall(2): the C library's header lacks C linkage.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno != ESRCH) {
            std::fprintf(stderr, "crashpad_handler: cannot watch process %d: %s\n",
                         static_cast<int>(pid), std::strerror(errno));
        }
        return;
    }
    pollfd watched{fd, POLLIN, 0};
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace crashpad::handler
