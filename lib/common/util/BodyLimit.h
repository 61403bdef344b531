#pragma once

#include <cstdint>

namespace common {
namespace util {

// The most an HTTP answer's body may take in memory, for every client that
// holds one whole: past it the answer fails rather than filling memory.
constexpr std::uint64_t kMaxBodyInMemory = std::uint64_t(256) << 20;

}  // namespace util
}  // namespace common
