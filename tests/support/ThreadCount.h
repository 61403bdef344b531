#pragma once

#include <dirent.h>

#include <cstddef>

namespace testsupport {

// The process's threads, as the system counts them.
inline std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace testsupport
