#pragma once

#include "unattended/protocol/BackendMessages.h"

#include <string>

namespace common {
class IConnectionController;
class IParams;
}  // namespace common

namespace quillon::unattended {

// The daemon's identity from its parameters: the device token when it has
// one, else the company token; absent values are empty.
UnattendedAuthorizationHeader makeAuthorizationHeader(const common::IParams& params);

// The header's value: standard base64 of the identity's compact JSON, with
// no scheme word in front.
std::string authorizationHeaderValue(const common::IParams& params);

// Clears the connection's headers, then sets "Authorization" to the value
// above, for the next opening handshake.
void loadConnectionHeaders(common::IConnectionController& controller, const common::IParams& params);

}  // namespace quillon::unattended
