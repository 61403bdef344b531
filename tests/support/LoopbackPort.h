#pragma once

#include <cstdint>

namespace testsupport {

// A TCP socket bound to 127.0.0.1 on a port the system picks, listening when
// asked; the port comes back in `port`. The caller owns the descriptor.
// Throws std::runtime_error when the system refuses.
int bindLoopback(std::uint16_t& port, bool listen);

}  // namespace testsupport
