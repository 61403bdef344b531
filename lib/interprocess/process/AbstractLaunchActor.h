#pragma once

#include "interprocess/RoleAddress.h"
#include "interprocess/process/ILaunchActor.h"

#include <cstdint>
#include <string>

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
    // The session id of an actor that has none.
    static constexpr std::uint64_t kNoSession = ~std::uint64_t{0};
    // Ticks in starting after which a process that has not connected is
    // killed.
    static constexpr std::uint64_t kStartingTicks = 10;

    std::string roleName() const { return addressOf(_role); }

    helper::ApplicationType _role;
    common::ILogger& _logger;
    common::IParams& _params;
};

}  // namespace interprocess
