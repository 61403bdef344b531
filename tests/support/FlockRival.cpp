/*
 * Shows that code really waits for a file lock, by having a second process hold it.
 * waitsWhileAnotherProcessHolds() starts the rival, runs the code on a thread, and lets the rival
 * go only after waitUntilWaitingInFlock() has looked for that thread blocked in the kernel.
 */
#include "support/FlockRival.h"

#include "support/FileFacts.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include "macos/ProcessRunner.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace testsupport {

namespace {

constexpr std::chrono::seconds kWait{10};

}  // namespace

bool waitUntilWaitingInFlock(const std::string& task) {
    // The syscall file starts with the call's number; the space keeps 73 from matching 730.
    const std::string inFlock = std::to_string(SYS_flock) + " ";
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(task + "/syscall");
        std::string line;
        if (std::getline(in, line) && line.compare(0, inFlock.size(), inFlock) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool waitsWhileAnotherProcessHolds(const std::string& path, const std::function<void()>& take) {
    const TempDir marks;
    const std::string mark = marks.file("let-go");
    // Python creates the mark before it exits, and flock holds the lock until then, so whoever
    // gets the lock afterwards must find the mark.
    Subprocess rival({"/usr/bin/flock", "--exclusive", path, "/usr/bin/python3", "-c",
                      "import sys; print('locked', flush=True); sys.stdin.read(); open(sys.argv[1], 'w').close()",
                      mark},
                     {}, true);
    if (rival.readLine(kWait) != std::optional<std::string>("locked")) {
        return false;
    }
    std::promise<pid_t> thread;
    std::atomic<bool> afterMark{false};
    std::thread taker([&] {
        // /proc lists threads by kernel id, which only the thread itself can ask for here.
        thread.set_value(::gettid());
        take();
        afterMark = fileExists(mark);
    });
    const bool waited = waitUntilWaitingInFlock("/proc/self/task/" + std::to_string(thread.get_future().get()));
    rival.closeInput();
    taker.join();
    return waited && afterMark && rival.wait(kWait) == std::optional<int>(0);
}

bool anotherProcessCanLock(const std::string& path) {
    // With --nonblock a held lock gives a non-zero status at once.
    return macos::IProcessRunner::create()->run("/usr/bin/flock", {"--nonblock", path, "/usr/bin/true"}).status == 0;
}

}  // namespace testsupport
