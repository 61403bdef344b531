#pragma once

#include <string>

namespace testsupport {

// The small tree of /proc, /sys and /etc files of a made-up Mac-like machine
// (tests/support/fixtures/system), for macos::setSystemRoot.
inline std::string systemFixtureRoot() {
    return std::string(QUILLON_SOURCE_DIR) + "/tests/support/fixtures/system";
}

}  // namespace testsupport
