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
    return getUtcOffsetSecondsAt(static_cast<std::int64_t>(std::time(nullptr)));
}

std::int64_t getUtcOffsetSecondsAt(std::int64_t secondsSince1970) {
    const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return 0;
    }
    // The local calendar fields read back as if they were UTC give the offset
    // to the second.
    return static_cast<std::int64_t>(::timegm(&local)) - static_cast<std::int64_t>(moment);
}

}  // namespace common::util
