// A second instance for the lock tests: takes a lock as a role would, prints
// the result, holds it until its input ends, then exits normally.
//
//   lock_holder pid NAME MODE TEMPORARY_PREFIX RUNTIME_PREFIX
//   lock_holder runonce PATH
//   lock_holder hammer NAME TEMPORARY_PREFIX MARKER ROUNDS
//
// "hammer" takes and drops the PID lock ROUNDS times; while it holds the
// lock it creates MARKER exclusively, so an instance finding the marker there
// has met another holder. It prints how often that happened.
#include "common/helper/HelperClient.h"
#include "common/process/ProcessMutex.h"
#include "macos/SystemFolders.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void holdUntilInputEnds() {
    char buffer[64];
    while (std::fgets(buffer, sizeof(buffer), stdin) != nullptr) {
    }
}

int hammer(const std::string& name, const std::string& marker, int rounds) {
    int overlaps = 0;
    for (int round = 0; round < rounds; ++round) {
        common::ProcessMutex mutex(name, common::ProcessMutex::UserMode);
        if (mutex.createMutex() != common::ProcessMutex::kLocked) {
            continue;
        }
        const int descriptor = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            ++overlaps;
            continue;
        }
        ::close(descriptor);
        ::usleep(200);
        ::unlink(marker.c_str());
    }
    return overlaps;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "pid" && argc == 6) {
        macos::setTemporaryFilesPrefix(argv[4]);
        macos::setRuntimeFilesPrefix(argv[5]);
        auto mutex = std::make_unique<common::ProcessMutex>(
            argv[2], static_cast<common::ProcessMutex::MutexMode>(std::atoi(argv[3])));
        std::printf("%d\n", mutex->createMutex());
        std::fflush(stdout);
        holdUntilInputEnds();
        return 0;
    }
    if (kind == "runonce" && argc == 3) {
        std::printf("%s\n", helper::HelperClient::createRunOnceGuard(argv[2]) ? "true" : "false");
        std::fflush(stdout);
        holdUntilInputEnds();
        return 0;
    }
    if (kind == "hammer" && argc == 6) {
        macos::setTemporaryFilesPrefix(argv[3]);
        std::printf("%d\n", hammer(argv[2], argv[4], std::atoi(argv[5])));
        return 0;
    }
    std::fprintf(stderr, "usage: lock_holder pid NAME MODE TMP RUN | runonce PATH | hammer NAME TMP MARKER N\n");
    return 2;
}
