#pragma once

#include "service/session/ISessionController.h"
#include "service/session/ServiceStatus.h"

#include "common/filetransfer/FileTransferInfo.h"
#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/SystemParameters.h"
#include "common/session/AttendedStopReason.h"
#include "common/session/SystemMessage.h"
#include "interprocess/ipcmessages/RemoteControl.h"
#include "quillonprotocol/SessionEvents_generated.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// The values each event of the session controller carries, in order. The
// state machine runs a handler only when the values it is given have exactly
// the handler's parameter types, and drops the event otherwise; queueing and
// the transition table both go through this catalogue, so a mismatch is a
// compile error instead of an event dropped at run time.
namespace quillon::service {

template <ISessionController::Event event>
struct EventPayload;

template <typename... Types>
struct EventCarries {
    using Values = std::tuple<Types...>;
};

namespace sessionevents {
using Event = ISessionController::Event;
using EndReason = QuillonProtocol::Session::SessionEvents::EndReason;
using MessageSource = QuillonProtocol::Session::SessionEvents::MessageSource;
}  // namespace sessionevents

template <> struct EventPayload<sessionevents::Event::StartSession> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::StopSession> : EventCarries<common::AttendedStopReasonType> {};
// The proxy in use: address, port, user, password.
template <> struct EventPayload<sessionevents::Event::Connected>
    : EventCarries<std::string, std::uint16_t, std::string, std::string> {};
// Whether the connection will be opened again.
template <> struct EventPayload<sessionevents::Event::Disconnected> : EventCarries<bool> {};
template <> struct EventPayload<sessionevents::Event::HeartbeatTimeout> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::PickedUp> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::Ended> : EventCarries<sessionevents::EndReason> {};
template <> struct EventPayload<sessionevents::Event::Hold> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::ReceiveMediaMessage> : EventCarries<std::string> {};
template <> struct EventPayload<sessionevents::Event::SendMediaMessage> : EventCarries<std::string> {};
template <> struct EventPayload<sessionevents::Event::ReconnectSession> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendTransferGuid> : EventCarries<common::FileTransferInfo> {};
template <> struct EventPayload<sessionevents::Event::SendChatHistory> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendChatMessage> : EventCarries<std::string> {};
// Kind, line, message id, time, the texts inserted into the line.
template <> struct EventPayload<sessionevents::Event::SendSystemMessageToUi>
    : EventCarries<common::SystemMessageType, common::SystemMessage, std::string, std::int64_t,
                   std::vector<std::string>> {};
// Text, message id, time, who wrote it, whether it was missed.
template <> struct EventPayload<sessionevents::Event::SendChatMessageToUi>
    : EventCarries<std::string, std::string, std::int64_t, sessionevents::MessageSource, bool> {};
template <> struct EventPayload<sessionevents::Event::ReceiveChatMessage> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendHeartbeat> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendInputFailTrue> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendInputFailFalse> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::SendServiceStatus> : EventCarries<ServiceStatus> {};
template <> struct EventPayload<sessionevents::Event::SendSystemInfo> : EventCarries<platform::SystemParameters> {};
template <> struct EventPayload<sessionevents::Event::SendProcessorUsage> : EventCarries<double> {};
template <> struct EventPayload<sessionevents::Event::SendProcessPerformanceInfos>
    : EventCarries<std::vector<platform::ProcessPerformanceInfo>> {};
template <> struct EventPayload<sessionevents::Event::SendNetworkUsage> : EventCarries<platform::TrafficInfo> {};
template <> struct EventPayload<sessionevents::Event::SendQlnV4AutoLoginAvailable>
    : EventCarries<std::wstring, std::wstring> {};
template <> struct EventPayload<sessionevents::Event::SendQlnV4AutoLoginUnavailable> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::ReceiveStartSystemInfoPolling> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::ReceiveStopSystemInfoPolling> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::ResetMediaConnection> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::ClipboardChanged> : EventCarries<std::string> {};
template <> struct EventPayload<sessionevents::Event::ForcePaste> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::Autologon> : EventCarries<ISessionController::AutologonEvent> {};
template <> struct EventPayload<sessionevents::Event::FileBrowserPermissionRequest> : EventCarries<> {};
// Whether the user declined.
template <> struct EventPayload<sessionevents::Event::FileBrowserPermissionResponse> : EventCarries<bool> {};
template <> struct EventPayload<sessionevents::Event::ResetRcPause> : EventCarries<> {};
template <> struct EventPayload<sessionevents::Event::FatalErrorOccurence>
    : EventCarries<interprocess::ipcmessages::FatalError> {};
template <> struct EventPayload<sessionevents::Event::EventBlockSendingFailed> : EventCarries<std::string> {};
template <> struct EventPayload<sessionevents::Event::ProxyAuthenticationRequired> : EventCarries<> {};
// User name and password.
template <> struct EventPayload<sessionevents::Event::ProxyAuthenticationFinished>
    : EventCarries<std::wstring, std::wstring> {};
template <> struct EventPayload<sessionevents::Event::PermissionsGranted> : EventCarries<> {};
// Whether the user is at the mouse or keyboard now.
template <> struct EventPayload<sessionevents::Event::CustomerControllingAction> : EventCarries<bool> {};
// The path of the file to send.
template <> struct EventPayload<sessionevents::Event::FileSendRequest> : EventCarries<std::string> {};
// The transfer's guid.
template <> struct EventPayload<sessionevents::Event::FileSendCancelled> : EventCarries<std::string> {};
// The transfer's guid and the destination path.
template <> struct EventPayload<sessionevents::Event::FileDownloadRequested> : EventCarries<std::string, std::string> {};
// The screen-sharing state the user interface reports.
template <> struct EventPayload<sessionevents::Event::CustomerScreenShareStateChanged>
    : EventCarries<interprocess::ipcmessages::ScreenShare::State> {};

template <ISessionController::Event event>
using EventValues = typename EventPayload<event>::Values;

// Whether a state-machine handler (a member function returning the next
// state) takes exactly the event's values, by value, as the machine passes
// them.
template <ISessionController::Event event, typename Handler>
struct HandlerTakesPayload : std::false_type {};

template <ISessionController::Event event, typename Owner, typename... Parameters>
struct HandlerTakesPayload<event, ISessionController::State (Owner::*)(Parameters...)>
    : std::is_same<std::tuple<Parameters...>, EventValues<event>> {};

}  // namespace quillon::service
