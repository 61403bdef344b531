#pragma once

#include <cstdint>
#include <variant>

namespace quillon::service {

// How an elevation to service mode stands, as the session tells the backend.
// The order of the alternatives is part of the protocol: alternative i is
// sent as member i + 1.
struct CredentialsNeeded {
    std::int32_t reason = 0;  // 1 wrong user name or password, 2 not an administrator
};

struct WaitingForCustomerToAcceptUAC {};

struct ElevationStarted {};

struct ElevationFailed {
    std::int32_t reason = 0;  // 1 the user declined
};

struct AlreadyElevated {};

using ServiceStatus = std::variant<CredentialsNeeded, WaitingForCustomerToAcceptUAC, ElevationStarted,
                                   ElevationFailed, AlreadyElevated>;

// The kind's name, as the log shows it.
const char* toString(const ServiceStatus& status);
// What the reason code of a wrong-credentials or failed elevation means, as
// the metric records give it; empty for the other kinds and for credentials
// asked for the first time.
const char* reasonText(const ServiceStatus& status);

}  // namespace quillon::service
