#pragma once

#include <functional>
#include <memory>

namespace quillon::unattended {

// Turns the system's announcement that it powers off (a shut-down or a
// restart by the user) into a call of its creator's handler, on the main
// thread, once per announcement, from creation until it goes.
class IRebootListener {
public:
    // The handler must be callable.
    static std::unique_ptr<IRebootListener> create(std::function<void()>&& handler);

    virtual ~IRebootListener() = default;
    virtual void onPowerOffNotification() = 0;
};

}  // namespace quillon::unattended
