#pragma once

#include <string>

namespace common {

// What a reboot of the Mac during a session keeps in the process's
// parameters, so that the service started after it finds the session again.
class IRebootParams {
public:
    virtual ~IRebootParams() = default;

    virtual bool isRebooted() const = 0;
    virtual void setRebooted(bool rebooted) = 0;
    virtual std::string getInstallationId() const = 0;
    // The chat page opened for the user after the restart.
    virtual std::string getChatUrl() const = 0;
    virtual std::string getPINCode() const = 0;
};

}  // namespace common
