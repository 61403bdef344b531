#pragma once

#include <cstdint>

namespace common {

// Why an attended session ended.
enum class AttendedStopReasonType : std::int32_t {
    None = 0,
    Normal = 1,
    InitFailed = 2,
    RcFailed = 3,
    CustomerReboot = 4,
    AgentRebootRequest = 5,
    CustomerClose = 6,
    CustomerCancelledProxyAuthentication = 7,
    TechnicianClose = 8,
    RestartAsService = 9,
    TestSessionRestart = 10,
    ForcedSessionTakeover = 11,
    SessionChange = 12,
    SignOut = 13,
    ProcessCheckerInitiatedStop = 14,
};

// The name used in logs and metrics; "Unknown" for any other value.
const char* toString(AttendedStopReasonType type);

// A stop reason with what its type asks of the end of the process. Copied by
// value; a copy carries the same type and flags.
template <typename Type>
class BaseStopReason {
public:
    virtual ~BaseStopReason() = default;

    Type type() const { return _type; }
    // Unregister the role from launchd once the process's loop has ended.
    bool uninstall() const { return _uninstall; }
    // Delete the role's application files once the loop has ended.
    bool cleanup() const { return _cleanup; }
    // A session run inside the daemon must not be started again.
    bool noRestart() const { return _noRestart; }

protected:
    BaseStopReason(Type type, bool uninstall, bool cleanup, bool noRestart)
        : _type(type), _uninstall(uninstall), _cleanup(cleanup), _noRestart(noRestart) {}

private:
    Type _type;
    bool _uninstall;
    bool _cleanup;
    bool _noRestart;
};

class AttendedStopReason final : public BaseStopReason<AttendedStopReasonType> {
public:
    // The flags follow from the type.
    explicit AttendedStopReason(AttendedStopReasonType type);
};

}  // namespace common
