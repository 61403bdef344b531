#pragma once

#include <string>

namespace core {

namespace detail {
// The name last given to the calling thread; empty at the start of a thread.
extern thread_local std::string thread_name;
}  // namespace detail

// Names the calling thread for debuggers and the system's process tools. A
// name longer than the system allows is cut, never refused.
void SetThreadName(const std::string& name);

}  // namespace core
