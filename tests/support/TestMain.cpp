// Test main: runs the tests and fails the run when it leaves file descriptors
// open, since the roles run for months and a leaked descriptor per session adds
// up.
#include "support/PeerWatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

namespace {

// A descriptor by its number and the file it refers to (device and inode,
// through the link in /proc): the link's text changes when another program
// renames or removes the file, the open file stays the same.
struct Descriptor {
    int number;
    dev_t device;
    ino_t inode;
    bool operator<(const Descriptor& other) const {
        return std::tie(number, device, inode) < std::tie(other.number, other.device, other.inode);
    }
};

std::set<Descriptor> openDescriptors() {
    std::set<Descriptor> result;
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
        const int number = std::atoi(name.c_str());
        struct stat file {};
        if (::fstat(number, &file) != 0) {
            continue;
        }
        result.insert({number, file.st_dev, file.st_ino});
    }
    ::closedir(dir);
    return result;
}

std::string describe(const Descriptor& fd) {
    char target[512] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd.number);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return std::to_string(fd.number) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const auto before = openDescriptors();
    const int result = RUN_ALL_TESTS();
    const auto after = openDescriptors();
    int leaked = 0;
    for (const auto& fd : after) {
        // The channel to the watcher of the test's programs stays open until
        // the process ends, on purpose.
        if (before.count(fd) == 0 && fd.number != testsupport::peerWatchDescriptor()) {
            std::fprintf(stderr, "leaked file descriptor: %s\n", describe(fd).c_str());
            ++leaked;
        }
    }
    return result != 0 ? result : (leaked != 0 ? 1 : 0);
}
