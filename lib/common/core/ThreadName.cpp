#include "common/core/ThreadName.h"

#include "common/logging/ILogger.h"
#include "macos/ThreadName.h"

#include <pthread.h>

namespace core {

namespace detail {
thread_local std::string thread_name;
}  // namespace detail

void SetThreadName(const std::string& name) {
    macos::setCurrentThreadName(name);
    detail::thread_name = name;
    // One handle for the process, made on first use; handles are safe to
    // share between threads.
    static const std::unique_ptr<common::ILogger> logger = common::ILogger::create("ThreadName");
    logger->debug("Thread %p has the name '%s'", reinterpret_cast<void*>(::pthread_self()), name.c_str());
}

}  // namespace core
