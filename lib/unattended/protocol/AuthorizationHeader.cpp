/*
 * Builds the connection's Authorization header in three steps, each function calling the one
 * before: parameters to identity record, record to base64 text, text to header.
 */
#include "unattended/protocol/AuthorizationHeader.h"

#include "common/connection/IConnectionController.h"
#include "common/params/IParams.h"
#include "common/util/Base64.h"
#include "persistence/Json.h"

namespace quillon::unattended {

UnattendedAuthorizationHeader makeAuthorizationHeader(const common::IParams& params) {
    UnattendedAuthorizationHeader header;
    header.TokenValue = params.getValue("DeviceToken", "");
    // A device token stored as empty text counts as absent, so the company token stands in for it.
    if (header.TokenValue.empty()) {
        header.TokenValue = params.getValue("CompanyToken", "");
    }
    header.InstallationId = params.getValue("InstallationId", "");
    header.GroupId = params.getValue("GroupId", "");
    header.HostName = params.getValue("HostName", "");
    return header;
}

std::string authorizationHeaderValue(const common::IParams& params) {
    std::string text;
    // Four texts always serialise.
    persistence::json_serialize(makeAuthorizationHeader(params), text);
    return common::util::toBase64(text);
}

void loadConnectionHeaders(common::IConnectionController& controller, const common::IParams& params) {
    // This drops other headers too, so a caller that needs more must add them after this call.
    controller.clearConnectionHeader();
    controller.addToConnectionHeader("Authorization", authorizationHeaderValue(params));
}

}  // namespace quillon::unattended
