#pragma once

#include "common/helper/ApplicationType.h"
#include "common/helper/Delegate.h"

#include <string>

namespace quillon::ui {

// Nothing the controller calls: the application sets no delegate.
class IUiControllerDelegate {
public:
    virtual ~IUiControllerDelegate() = default;
};

// The attended user interface's interpreter of what the service asks of the
// user.
class IUiController : public common::Delegate<IUiControllerDelegate> {
public:
    ~IUiController() override = default;

    // Does nothing.
    virtual void addPendingFile(const std::string& path) = 0;
    virtual void onIpcClientConnected(const std::string& name) = 0;
    virtual void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& text) = 0;
};

}  // namespace quillon::ui
