/*
 * Polls on the steady clock, so changes to the system time do not matter, and tests the condition
 * once more after the limit.
 */
#include "support/WaitFor.h"

#include <thread>

namespace testsupport {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
