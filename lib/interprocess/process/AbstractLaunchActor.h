#pragma once

#include "interprocess/process/ILaunchActor.h"

namespace interprocess {

// What both kinds of launch actor hold: the role, and the process manager's
// logger and parameters, borrowed.
class AbstractLaunchActor : public ILaunchActor {
public:
    AbstractLaunchActor(const helper::ApplicationType& role, common::ILogger& logger, common::IParams& params)
        : _role(role), _logger(logger), _params(params) {}

    void killProcessIfExists() override {}
    helper::ApplicationType getApplication() const override { return _role; }

protected:
    // The role's name; empty for a role without one.
    std::string roleName() const {
        const char* name = helper::ToString(_role);
        return name != nullptr ? name : std::string();
    }

    helper::ApplicationType _role;
    common::ILogger& _logger;
    common::IParams& _params;
};

}  // namespace interprocess
