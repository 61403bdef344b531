#pragma once

#include <cstdint>

namespace quillon::service {

// The technician's reboot request.
struct Reboot {
    enum class Mode : std::int32_t {
        Normal = 0,
        Force = 1,
        Safe = 2,
    };
};

}  // namespace quillon::service
