#include "common/core/ThreadName.h"

#include "macos/ThreadName.h"

namespace core {

namespace detail {
thread_local std::string thread_name;
}  // namespace detail

void SetThreadName(const std::string& name) {
    macos::setCurrentThreadName(name);
    detail::thread_name = name;
}

}  // namespace core
