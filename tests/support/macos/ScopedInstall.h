#pragma once

#include "macos/Installed.h"

#include <memory>

namespace testsupport {

// Installs a double of a stand-in interface for the life of the object, then
// puts the real implementation back.
template <typename Interface>
class ScopedInstall {
public:
    explicit ScopedInstall(std::shared_ptr<Interface> instance) { macos::Installed<Interface>::set(std::move(instance)); }
    ~ScopedInstall() { macos::Installed<Interface>::set(nullptr); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;
};

}  // namespace testsupport
