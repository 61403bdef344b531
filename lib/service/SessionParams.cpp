/*
 * Maps the session's getters and setters onto named entries of the process parameters. Nothing is
 * cached, so a getter returns what is stored at the time of the call. The object holds a reference
 * to the parameters, which must outlive it. Some const methods write all the same, because const
 * covers the reference and not the parameters behind it.
 */
#include "service/SessionParams.h"

#include "common/params/IParams.h"
#include "common/util/Identifiers.h"

namespace quillon::service {

namespace {
// Applies to ids generated here; a stored company id of another length is used as it is.
constexpr unsigned kCompanyIdLength = 10;
}  // namespace

SessionParams::SessionParams(common::IParams& params) : _params(params) {}

// The default is empty text, so callers cannot tell a missing key from one set to an empty value.
std::string SessionParams::read(const char* key) const {
    return _params.getValue(key, "");
}

std::string SessionParams::GetSessionRequestUrl() const { return read("WebsiteUrl"); }

// The first value that is not empty decides, in the order PIN code, channel id, channel name. With
// both a PIN code and a channel name set, the answer is ByPinCode and no company id is made,
// because GetCompanyId is reached only through the channel name.
int SessionParams::GetSessionType() const {
    if (!GetPinCode().empty()) {
        return ByPinCode;
    }
    if (!GetChannelId().empty()) {
        return ByChannelId;
    }
    if (!GetChannelName().empty()) {
        // Asking makes a company id when there is none, so a channel name
        // always counts with one.
        return GetCompanyId().empty() ? NoSessionRequest : ByChannelName;
    }
    return NoSessionRequest;
}

std::string SessionParams::GetPinCode() const { return read("PinCode"); }

void SessionParams::SetPinCode(const std::string& pinCode) const { _params.setValue("PinCode", pinCode); }

std::string SessionParams::GetChannelId() const { return read("ChannelId"); }

std::string SessionParams::GetChannelName() const { return read("ChannelName"); }

// The first call without a stored id generates one of 10 characters and stores it, so that later
// calls return the same id. This makes the getter a writer, also when it is reached through
// GetSessionType.
std::string SessionParams::GetCompanyId() const {
    std::string companyId = read("CompanyId");
    if (companyId.empty()) {
        companyId = common::util::generateNanoId(kCompanyIdLength, common::util::nanoIdAlphabet);
        _params.setValue("CompanyId", companyId);
    }
    return companyId;
}

std::string SessionParams::GetProduct() const { return read("Product"); }

// Each call overwrites the previous number, so no history of changes is kept.
void SessionParams::SetLogonSessionChangeEvent(std::uint32_t state) const {
    _params.setValueAs<std::uint32_t>("LogonSessionChangeEvent", state);
}

std::string SessionParams::GetSessionId() const { return read("SessionId"); }

void SessionParams::SetSessionId(const std::string& sessionId) { _params.setValue("SessionId", sessionId); }

std::string SessionParams::GetWebsocketUrl() const { return read("WebsocketUrl"); }

void SessionParams::SetWebsocketUrl(const std::string& url) { _params.setValue("WebsocketUrl", url); }

std::string SessionParams::GetLastEventId() const { return read("LastEventId"); }

void SessionParams::SetLastEventId(const std::string& id) { _params.setValue("LastEventId", id); }

bool SessionParams::IsServiceMode() const { return _params.hasValue("Service"); }

bool SessionParams::IsSessionFromUA() const { return _params.hasValue("SessionFromUA"); }

bool SessionParams::HasWtsStartingSessionId() const { return _params.hasValue("WtsStartingSessionId"); }

// A missing entry reads as 0; HasWtsStartingSessionId tells it from a stored 0.
std::uint64_t SessionParams::GetWtsStartingSessionId() const {
    return _params.getValueAs<std::uint64_t>("WtsStartingSessionId", 0);
}

bool SessionParams::HasWtsStartingUsername() const { return _params.hasValue("WtsStartingUsername"); }

// Empty when missing or stored empty; HasWtsStartingUsername tells the two apart.
std::string SessionParams::GetWtsStartingUsername() const { return read("WtsStartingUsername"); }

std::string SessionParams::GetFileTransferUrl() const { return read("FileTransferUrl"); }

// Reads the entry "SessionType", which GetSessionType does not use. The match is exact, including
// case: "Attended" gives 0, while "attended", an empty value or a missing entry gives
// UnknownAttendance, 3.
int SessionParams::GetSessionAttendanceType() const {
    const std::string type = read("SessionType");
    if (type == "Unattended") {
        return Unattended;
    }
    if (type == "Attended") {
        return Attended;
    }
    if (type == "Slack") {
        return Slack;
    }
    return UnknownAttendance;
}

// Counts as not started until a status has been stored.
bool SessionParams::GetAgentScreenShareStatus() const {
    return _params.getValueAs<bool>("AgentScreenShareStarted", false);
}

void SessionParams::SetAgentScreenShareStatus(const bool& started) {
    _params.setValueAs<bool>("AgentScreenShareStarted", started);
}

bool SessionParams::GetCustomerScreenShareStatus() const {
    return _params.getValueAs<bool>("CustomerPausedScreenSharing", false);
}

// True means paused here, whereas true in the agent's status means started, so the two flags have
// opposite senses.
void SessionParams::SetCustomerScreenShareStatus(const bool& paused) {
    _params.setValueAs<bool>("CustomerPausedScreenSharing", paused);
}

}  // namespace quillon::service
