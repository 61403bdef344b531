#pragma once

#include "unattended/protocol/BackendMessages.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::unattended {

// The messages the backend sends, each read whole into its record.
using BackendMessage = std::variant<HeartBeatMsg, DownloadApplet, CompanyTokenAccepted, DeviceTokenAccepted,
                                    UpdateYourself, UninstallYourself, SetDeviceName, UpdateDeviceToken>;

// Reads one received web-socket message (a text or binary frame's bytes):
// traces it with its tokens masked ("raw message received: '%s'"), learns its
// "Type" ("typed message received: '%s'") and reads it into the record of
// that exact, case-sensitive name. A text that is not a JSON object, or whose
// "Type" is not a string, is logged as an error ("unable to parse message:
// '%s'"); an unknown or empty type, or a known one with a member of the wrong
// JSON type, is dropped without a word. Members the record does not declare
// are ignored. Nothing when the message is dropped.
std::optional<BackendMessage> recognizeBackendMessage(const std::vector<std::uint8_t>& message,
                                                      const common::ILogger& logger);

}  // namespace quillon::unattended
