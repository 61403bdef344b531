#pragma once

namespace common {

// The reconnecting connection to the backend over a web socket. The process
// skeleton creates it and hands it, owned, to the role's application; its
// operations come with the network layer that implements it.
class IConnectionController {
public:
    virtual ~IConnectionController() = default;
};

}  // namespace common
