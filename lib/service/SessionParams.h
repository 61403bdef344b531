#pragma once

#include "service/ISessionParams.h"

namespace common {
class IParams;
}  // namespace common

namespace quillon::service {

// The session's parameters over the process's layered parameters: a read
// takes the highest layer with a value, a write goes to every writable
// layer. "Present" means a non-empty value, whatever it says.
class SessionParams final : public ISessionParams {
public:
    // Reads nothing here; the parameters outlive this object.
    explicit SessionParams(common::IParams& params);

    std::string GetSessionRequestUrl() const override;
    int GetSessionType() const override;
    std::string GetPinCode() const override;
    void SetPinCode(const std::string& pinCode) const override;
    std::string GetChannelId() const override;
    std::string GetChannelName() const override;
    std::string GetCompanyId() const override;
    std::string GetProduct() const override;
    void SetLogonSessionChangeEvent(std::uint32_t state) const override;
    std::string GetSessionId() const override;
    void SetSessionId(const std::string& sessionId) override;
    std::string GetWebsocketUrl() const override;
    void SetWebsocketUrl(const std::string& url) override;
    std::string GetLastEventId() const override;
    void SetLastEventId(const std::string& id) override;
    bool IsServiceMode() const override;
    bool IsSessionFromUA() const override;
    bool HasWtsStartingSessionId() const override;
    std::uint64_t GetWtsStartingSessionId() const override;
    bool HasWtsStartingUsername() const override;
    std::string GetWtsStartingUsername() const override;
    std::string GetFileTransferUrl() const override;
    int GetSessionAttendanceType() const override;
    bool GetAgentScreenShareStatus() const override;
    void SetAgentScreenShareStatus(const bool& started) override;
    bool GetCustomerScreenShareStatus() const override;
    void SetCustomerScreenShareStatus(const bool& paused) override;

private:
    std::string read(const char* key) const;

    common::IParams& _params;
};

}  // namespace quillon::service
