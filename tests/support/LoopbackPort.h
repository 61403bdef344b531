#pragma once

#include <cstdint>

namespace testsupport {

// A TCP socket bound to 127.0.0.1 on a port the system picks, listening when
// asked; the port comes back in `port`. The caller owns the descriptor.
// Throws std::runtime_error when the system refuses.
int bindLoopback(std::uint16_t& port, bool listen);

// A port of 127.0.0.1 the system has just handed out and taken back, for a
// server that binds its port itself and takes no port 0 (squid, tinyproxy),
// or for a connection that must be refused. Someone may take it first: start
// such a server again with another when it cannot listen.
std::uint16_t freeLoopbackPort();

}  // namespace testsupport
