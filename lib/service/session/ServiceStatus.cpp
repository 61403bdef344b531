/*
 * Puts a service status into words, one function naming the alternative it holds and the other its
 * reason code; both return string literals, which the caller must not free.
 */
#include "service/session/ServiceStatus.h"

#include <cstddef>
#include <iterator>

namespace quillon::service {

const char* toString(const ServiceStatus& status) {
    // Indexed by the variant's index, so the order must match the alternatives of ServiceStatus:
    // index 3 gives ElevationFailed. An index past the list reads "Unknown".
    static constexpr const char* kNames[] = {"CredentialsNeeded", "WaitingForCustomerToAcceptUAC", "ElevationStarted",
                                             "ElevationFailed", "AlreadyElevated"};
    const std::size_t kind = status.index();
    return kind < std::size(kNames) ? kNames[kind] : "Unknown";
}

const char* reasonText(const ServiceStatus& status) {
    if (const auto* needed = std::get_if<CredentialsNeeded>(&status)) {
        switch (needed->reason) {
            case 0: return "";
            case 1: return "UsernameOrPasswordIncorrect";
            case 2: return "NotAdminCredentialsProvided";
            default: return "Unknown";
        }
    }
    if (const auto* failed = std::get_if<ElevationFailed>(&status)) {
        switch (failed->reason) {
            case 0: return "UnknownErrorOccured";
            case 1: return "CustomerDeclinedUac";
            default: return "Unknown";
        }
    }
    return "";
}

}  // namespace quillon::service
