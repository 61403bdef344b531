#pragma once

#include "common/helper/Delegate.h"

namespace quillon::service {

// The attended service's part in the relay to the user interface.
class IUiControllerDelegate {
public:
    virtual ~IUiControllerDelegate() = default;

    // The user interface connected: it is told the current display state.
    virtual void onDisplayChanged() = 0;
};

// The relay between the session and the attended user interface.
class IUiController : public common::Delegate<IUiControllerDelegate> {
public:
    ~IUiController() override = default;
};

}  // namespace quillon::service
