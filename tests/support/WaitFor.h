#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Polls `condition` every 10 ms until it holds or `limit` has passed; returns
// its last value. For end-to-end tests against real processes only.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testsupport
