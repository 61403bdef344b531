#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Ends the test process with a message when it is still alive after the
// limit: for a test whose fault would be a call that never returns, so that
// it fails at once and says why instead of running into the time-out.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _disarmed = false;
    std::thread _thread;
};

}  // namespace testsupport
