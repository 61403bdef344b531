#pragma once

#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/ILocalSocket.h"
#include "qtplatform/ILocalSocketServer.h"

#include <string>

// The adapter's local-socket facility.
class IQtSocketPlugin {
public:
    virtual ~IQtSocketPlugin() = default;

    // The socket starts its 3-second reconnect timer at once.
    virtual AdapterObjectPtr<ILocalSocket> createLocalSocket() const = 0;
    virtual AdapterObjectPtr<ILocalSocketServer> createLocalSocketServer(const std::string& name) const = 0;
};
