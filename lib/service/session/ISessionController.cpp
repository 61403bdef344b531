/*
 * Turns event and state values into names for log lines, using the enum's number as an index into
 * a table. The tables therefore have to keep the order of the enums in the header, and both
 * toString overloads share one bounds-checked lookup.
 */
#include "service/session/ISessionController.h"

#include <array>
#include <cstddef>

namespace quillon::service {

namespace {

// The last event is 45, so the table holds 46 names. A new event needs its name at the matching
// place and a larger size; a size raised without a name still compiles and leaves a null pointer
// at the end.
constexpr std::array<const char*, 46> kEventNames = {
    "StartSession",
    "StopSession",
    "Connected",
    "Disconnected",
    "HeartbeatTimeout",
    "PickedUp",
    "Ended",
    "Hold",
    "ReceiveMediaMessage",
    "SendMediaMessage",
    "ReconnectSession",
    "SendTransferGuid",
    "SendChatHistory",
    "SendChatMessage",
    "SendSystemMessageToUi",
    "SendChatMessageToUi",
    "ReceiveChatMessage",
    "SendHeartbeat",
    "SendInputFailTrue",
    "SendInputFailFalse",
    "SendServiceStatus",
    "SendSystemInfo",
    "SendProcessorUsage",
    "SendProcessPerformanceInfos",
    "SendNetworkUsage",
    "SendQlnV4AutoLoginAvailable",
    "SendQlnV4AutoLoginUnavailable",
    "ReceiveStartSystemInfoPolling",
    "ReceiveStopSystemInfoPolling",
    "ResetMediaConnection",
    "ClipboardChanged",
    "ForcePaste",
    "Autologon",
    "FileBrowserPermissionRequest",
    "FileBrowserPermissionResponse",
    "ResetRcPause",
    "FatalErrorOccurence",
    "EventBlockSendingFailed",
    "ProxyAuthenticationRequired",
    "ProxyAuthenticationFinished",
    "PermissionsGranted",
    "CustomerControllingAction",
    "FileSendRequest",
    "FileSendCancelled",
    "FileDownloadRequested",
    "CustomerScreenShareStateChanged",
};

constexpr std::array<const char*, 7> kStateNames = {
    "Init", "Connecting", "Connected", "PickedUp", "Disconnecting", "Done", "Halted",
};

template <std::size_t size, typename Enum>
const char* nameOf(const std::array<const char*, size>& names, Enum value) {
    // Compared as a signed number, so a negative value is caught before the cast to size_t could
    // make it huge. State 6 gives "Halted", 7 gives "Unknown".
    const auto index = static_cast<std::int64_t>(value);
    if (index < 0 || index >= static_cast<std::int64_t>(size)) {
        return "Unknown";
    }
    return names[static_cast<std::size_t>(index)];
}

}  // namespace

const char* ISessionController::toString(Event event) { return nameOf(kEventNames, event); }

const char* ISessionController::toString(State state) { return nameOf(kStateNames, state); }

}  // namespace quillon::service
