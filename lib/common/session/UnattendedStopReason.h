#pragma once

#include "common/session/AttendedStopReason.h"

#include <cstdint>

namespace common {

// Why the unattended daemon ended.
enum class UnattendedStopReasonType : std::int32_t {
    None = 0,
    InitFailed = 1,
    UpdateRequest = 2,
    UninstallRequest = 3,
    CustomerCancelledProxyAuthentication = 4,
    ForcedSessionTakeover = 5,
    SessionChange = 6,
    SignedOut = 7,
    SystemShutdown = 8,
    ProcessCheckerInitiatedStop = 9,
};

// The name used in logs and metrics; "Unknown" for any other value.
const char* toString(UnattendedStopReasonType type);

class UnattendedStopReason final : public BaseStopReason<UnattendedStopReasonType> {
public:
    // The flags follow from the type: only an uninstall request unregisters
    // the daemon and removes its files.
    explicit UnattendedStopReason(UnattendedStopReasonType type);
};

// The reason with which a remote session running inside the daemon ends
// when the daemon stops for this one.
AttendedStopReason toAttendedStopReason(const UnattendedStopReason& reason);

}  // namespace common
