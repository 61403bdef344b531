#pragma once

#include <cstdint>

namespace network {

// The version of a response's status line.
enum class HTTPVersion : std::uint32_t {
    Unrecognised = 0,
    HTTP_1_0 = 1,
    HTTP_1_1 = 2,
};

}  // namespace network
