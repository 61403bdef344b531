#pragma once

#include <string>

namespace common {

// Receives the texts that the logger process sends back over its local socket.
class ILocalSocketMessageHandler {
public:
    virtual ~ILocalSocketMessageHandler() = default;
    virtual void onLocalSocketMessage(const std::string& message) = 0;
};

}  // namespace common
