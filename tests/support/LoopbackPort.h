#pragma once

#include <cstdint>

namespace testsupport {

// A TCP port of 127.0.0.1 the system has just handed out and taken back, for
// a server that binds its port itself and takes no port 0 (squid,
// tinyproxy). Someone may take it first: start such a server again with
// another when it cannot listen. Throws std::runtime_error when there is none.
std::uint16_t freeLoopbackPort();

}  // namespace testsupport
