#pragma once

#include <cstdint>
#include <string>

namespace quillon::service {

// The attended session's parameters as the service and the session
// controller read and write them. Each operation reads or writes one process
// parameter and keeps nothing itself, so the values outlive reconnections
// (and the process, in a writable layer).
class ISessionParams {
public:
    // How the session was asked for (GetSessionType).
    enum SessionRequest : int {
        NoSessionRequest = 0,
        ByPinCode = 1,
        ByChannelId = 2,
        ByChannelName = 3,
    };
    // Who is at the Mac (GetSessionAttendanceType).
    enum Attendance : int {
        Attended = 0,
        Unattended = 1,
        Slack = 2,
        UnknownAttendance = 3,
    };

    virtual ~ISessionParams() = default;

    // The backend's website, where the session is asked for by PIN code.
    virtual std::string GetSessionRequestUrl() const = 0;
    // One of SessionRequest; asking may store a new company id (see
    // GetCompanyId).
    virtual int GetSessionType() const = 0;
    virtual std::string GetPinCode() const = 0;
    virtual void SetPinCode(const std::string& pinCode) const = 0;
    virtual std::string GetChannelId() const = 0;
    virtual std::string GetChannelName() const = 0;
    // The stored company id; a new one is made and stored when none is set.
    virtual std::string GetCompanyId() const = 0;
    virtual std::string GetProduct() const = 0;
    // The last change of the console session, by its number.
    virtual void SetLogonSessionChangeEvent(std::uint32_t state) const = 0;
    virtual std::string GetSessionId() const = 0;
    virtual void SetSessionId(const std::string& sessionId) = 0;
    virtual std::string GetWebsocketUrl() const = 0;
    virtual void SetWebsocketUrl(const std::string& url) = 0;
    // The id of the newest backend session event handled.
    virtual std::string GetLastEventId() const = 0;
    virtual void SetLastEventId(const std::string& id) = 0;
    // "Service" is set at all, whatever its value.
    virtual bool IsServiceMode() const = 0;
    // The session was started by the unattended agent ("SessionFromUA" set
    // at all).
    virtual bool IsSessionFromUA() const = 0;
    virtual bool HasWtsStartingSessionId() const = 0;
    virtual std::uint64_t GetWtsStartingSessionId() const = 0;
    virtual bool HasWtsStartingUsername() const = 0;
    virtual std::string GetWtsStartingUsername() const = 0;
    virtual std::string GetFileTransferUrl() const = 0;
    // One of Attendance.
    virtual int GetSessionAttendanceType() const = 0;
    virtual bool GetAgentScreenShareStatus() const = 0;
    virtual void SetAgentScreenShareStatus(const bool& started) = 0;
    // The customer paused the screen sharing.
    virtual bool GetCustomerScreenShareStatus() const = 0;
    virtual void SetCustomerScreenShareStatus(const bool& paused) = 0;
};

}  // namespace quillon::service
