/*
 * Reads the process's /proc link afresh on each call.
 */
#include "macos/linux/RunningExecutable.h"

#include <climits>
#include <unistd.h>

namespace macos {

std::string runningExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink writes no terminating null, so its count bounds the string.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace macos
