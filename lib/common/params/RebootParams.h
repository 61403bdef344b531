#pragma once

#include "common/params/IRebootParams.h"

namespace common {

class IParams;

// The reboot's parameters over the process's layered parameters; holds no
// value of its own.
class RebootParams final : public IRebootParams {
public:
    // Reads nothing here; the parameters outlive this object.
    explicit RebootParams(IParams& params);

    bool isRebooted() const override;
    void setRebooted(bool rebooted) override;
    std::string getInstallationId() const override;
    std::string getChatUrl() const override;
    std::string getPINCode() const override;

private:
    IParams& _params;
};

}  // namespace common
