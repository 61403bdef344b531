#pragma once

#include "common/datetime/DateTime.h"
#include "persistence/Scalars.h"

#include <chrono>

namespace persistence {

// A system-clock moment member: its whole seconds since 1970 as the ISO 8601
// extended form in UTC without zone designator, "2021-03-07T09:05:00". A
// moment before 1970 or beyond the calendar has no such text and fails the
// write. Never read back.
template <typename Duration>
struct JSONSerializer<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    explicit JSONSerializer(JsonAllocator& documentAllocator) : allocator(documentAllocator) {}

    bool operator()(const std::chrono::time_point<std::chrono::system_clock, Duration>& value,
                    rapidjson::Value& out) const {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(value.time_since_epoch()).count();
        if (seconds < 0) {
            return false;
        }
        const datetime::CDateTime moment =
            datetime::CDateTime::FromSecondsSince1970(static_cast<unsigned long long>(seconds));
        if (moment.IsNotADateTime()) {
            return false;
        }
        return JSONSerializer<std::string>(allocator)(moment.ToISO8601(), out);
    }

    JsonAllocator& allocator;
};

}  // namespace persistence
