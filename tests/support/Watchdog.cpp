/*
 * A thread waits for the destructor to disarm it and ends the process if the limit passes first.
 */
#include "support/Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testsupport {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what)
    : _thread([this, limit, what = std::move(what)] {
          std::unique_lock<std::mutex> lock(_mutex);
          // The predicate covers spurious wake-ups and a disarm that comes before the wait begins.
          if (!_done.wait_for(lock, limit, [this] { return _disarmed; })) {
              std::fprintf(stderr, "watchdog: %s did not finish within %lld ms\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              // _Exit runs no destructors or exit handlers, which might block on the hung call.
              std::_Exit(1);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _disarmed = true;
    }
    _done.notify_all();
    _thread.join();
}

}  // namespace testsupport
