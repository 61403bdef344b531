#pragma once

#include <cstdint>
#include <string>

namespace quillon::service {

// The attended session's parameters as the session controller reads and
// writes them. Each operation reads or writes one process parameter, so the
// values outlive reconnections (and the process, in a writable layer).
class ISessionParams {
public:
    virtual ~ISessionParams() = default;

    virtual std::string GetSessionId() const = 0;
    virtual std::string GetWebsocketUrl() const = 0;
    // The id of the newest backend session event handled.
    virtual std::string GetLastEventId() const = 0;
    virtual void SetLastEventId(const std::string& id) = 0;
    virtual bool IsServiceMode() const = 0;
    // The session was started by the unattended agent.
    virtual bool IsSessionFromUA() const = 0;
    virtual bool HasWtsStartingSessionId() const = 0;
    virtual std::uint64_t GetWtsStartingSessionId() const = 0;
    virtual bool HasWtsStartingUsername() const = 0;
    virtual std::string GetWtsStartingUsername() const = 0;
    virtual bool GetAgentScreenShareStatus() const = 0;
    virtual void SetAgentScreenShareStatus(const bool& started) = 0;
    // The customer paused the screen sharing.
    virtual bool GetCustomerScreenShareStatus() const = 0;
    virtual void SetCustomerScreenShareStatus(const bool& paused) = 0;
    // The last change of the console session, by its number.
    virtual void SetLogonSessionChangeEvent(std::uint32_t state) const = 0;
};

}  // namespace quillon::service
