#pragma once

#include "macos/SystemRoot.h"

#include <string>

namespace testsupport {

// Points the system-fact stand-ins at a fixture tree for one test.
class ScopedSystemRoot {
public:
    explicit ScopedSystemRoot(const std::string& root) : _previous(macos::systemRoot()) {
        macos::setSystemRoot(root);
    }
    ~ScopedSystemRoot() { macos::setSystemRoot(_previous); }
    ScopedSystemRoot(const ScopedSystemRoot&) = delete;
    ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;

private:
    std::string _previous;
};

}  // namespace testsupport
