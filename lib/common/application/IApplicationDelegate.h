#pragma once

namespace common {

// The owner of an application that runs inside another role's process.
class IApplicationDelegate {
public:
    virtual ~IApplicationDelegate() = default;
    // The application has ended.
    virtual void applicationQuit() = 0;
    // The application asks its owner to start it again.
    virtual void applicationRestartNeeded() = 0;
};

}  // namespace common
