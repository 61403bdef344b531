#include "common/util/Time.h"

#include <chrono>
#include <ctime>

namespace common::util {

std::int64_t getCurrentTimeInMSecs() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return micros / 1000;
}

std::int64_t getUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    // The local calendar fields read back as if they were UTC give the offset
    // to the second.
    return static_cast<std::int64_t>(::timegm(&local)) - static_cast<std::int64_t>(now);
}

}  // namespace common::util
