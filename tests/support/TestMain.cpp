// Test main: runs the tests and fails the run when it leaves file descriptors
// open, since the roles run for months and a leaked descriptor per session adds
// up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

namespace {

std::set<std::string> openDescriptors() {
    std::set<std::string> result;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return result;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == std::to_string(own)) {
            continue;
        }
        char target[512] = {};
        const std::string link = "/proc/self/fd/" + name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        result.insert(name + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
    }
    ::closedir(dir);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const auto before = openDescriptors();
    const int result = RUN_ALL_TESTS();
    const auto after = openDescriptors();
    int leaked = 0;
    for (const auto& fd : after) {
        if (before.count(fd) == 0) {
            std::fprintf(stderr, "leaked file descriptor: %s\n", fd.c_str());
            ++leaked;
        }
    }
    return result != 0 ? result : (leaked != 0 ? 1 : 0);
}
