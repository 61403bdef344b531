#pragma once

#include "unattended/uiagent/controller/IViewDelegate.h"

#include "common/helper/Delegate.h"
#include "interprocess/IpcMessage.h"

#include <memory>

namespace quillon::unattended {

class IUnattendedUiProvider;

// How the controller sends: the agent's application, which owns the IPC
// controller.
class IControllerDelegate {
public:
    virtual ~IControllerDelegate() = default;

    // Sends to the daemon and waits for its acknowledgement; false when none
    // came (no daemon connected, or it did not answer in time).
    virtual bool onControllerRequestIpcMessage(const interprocess::IpcMessage& message) const = 0;
    // Sends to the daemon without waiting.
    virtual void onControllerRequestAsyncIpcMessage(const interprocess::IpcMessage& message) const = 0;
    virtual void onControllerRequestQuit() = 0;
};

// Between the daemon's messages and the agent's user interface: each message
// becomes a call on the provider, each action of the user a message for the
// delegate to send. It sends nothing without a delegate.
class IController : public common::Delegate<IControllerDelegate> {
public:
    // The provider must outlive the controller.
    static std::unique_ptr<IController> create(IUnattendedUiProvider& provider);

    ~IController() override = default;

    // A message received with an ordinary send; true.
    virtual bool dispatchIpcMessage(const interprocess::IpcMessage& message) = 0;
    // A message received with a synchronous send; true.
    virtual bool dispatchSynchronousIpcMessage(const interprocess::IpcMessage& message) = 0;
    // The IPC link to the daemon came up (true) or went (false).
    virtual void daemonConnectionChanged(bool connected) = 0;
};

}  // namespace quillon::unattended
