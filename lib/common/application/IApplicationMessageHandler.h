#pragma once

#include <string>

namespace common {

// Takes the JSON text of an IPC message from a component of the same
// process, synchronously and without IPC: how the attended service and its
// remote-control component talk to each other.
class IApplicationMessageHandler {
public:
    virtual ~IApplicationMessageHandler() = default;

    virtual void processMessage(const std::string& message) = 0;
};

}  // namespace common
