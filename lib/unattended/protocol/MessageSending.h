#pragma once

#include "common/connection/IConnectionController.h"
#include "persistence/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::unattended {

// Sends one record to the backend as the compact JSON text of a binary
// web-socket message. The connection controller drops it when the web socket
// is down; nothing is kept for later. False, and nothing sent, when the
// record cannot be written.
template <typename Record>
bool sendToBackend(common::IConnectionController& controller, const Record& record) {
    std::string text;
    if (!persistence::json_serialize(record, text)) {
        return false;
    }
    controller.requestSendMessage(std::vector<std::uint8_t>(text.begin(), text.end()), {});
    return true;
}

}  // namespace quillon::unattended
