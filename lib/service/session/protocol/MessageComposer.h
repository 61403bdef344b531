#pragma once

#include "service/session/ISessionController.h"
#include "service/session/ServiceStatus.h"
#include "service/session/protocol/ComposeMessage.h"
#include "service/session/protocol/SystemInfoEnvelope.h"

#include "quillonprotocol/AppletToBackend_generated.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The messages the attended session sends to the backend, each one finished
// buffer ready for the connection. Every composer builds its own buffer and
// keeps nothing between calls. An empty result means that no message could
// be built and nothing is to be sent.
//
// Composers of records that other parts of the service own (a file
// transfer's record, a folder listing) are templates over the record and read
// its members by name: guid, name, size (bytes) and isAutoDownload of a
// transfer; path, reservedA, reservedB, entries and status of a listing, and
// name, size, lastModifyDate and isFolder of each of its entries.
namespace quillon::service::messagecomposer {

using ClientType = QuillonProtocol::Channels::AppletToBackend::ClientType;
using RemoteAccessType = QuillonProtocol::Session::RemoteAccessTypes::RemoteAccessType;

Message ComposeHeartbeat();

// Sent once on every new connection; the version and the client id stay
// absent.
Message ComposeConnectToSession(const std::string& sessionId, const std::string& extraInfo, ClientType clientType,
                                bool isServiceMode, const std::string& hostName, const std::string& ipAddresses,
                                const std::string& macAddresses);

// Session commands.
Message ComposeReportCustomerRebooting(const std::string& sessionId);
Message ComposeCustomerSessionEnd(const std::string& sessionId);
Message ComposeMediaMessage(const std::string& sessionId, const std::string& text);
Message ComposeSendChatMessage(const std::string& sessionId, const std::string& text);
// The size goes out in whole KiB, rounded toward zero; one past what 32 bits
// of KiB hold goes out as the largest they hold.
Message ComposeUploadStartedMessage(const std::string& sessionId, const std::string& guid, const std::string& name,
                                    std::int64_t sizeBytes, bool isAutoDownload);
Message ComposeUploadFinishedMessage(const std::string& sessionId, const std::string& guid);
Message ComposeDownloadStartedMessage(const std::string& sessionId, const std::string& guid);
// Always cancelled by the Mac's user.
Message ComposeCancelledMessage(const std::string& sessionId, const std::string& guid);
Message ComposeSendCustomerScreenShareCommand(const std::string& sessionId,
                                              ISessionController::CustomerScreenSharingCommand command,
                                              RemoteAccessType remoteAccessType);

// A record is anything with a guid, so a guid given as text takes the
// overloads above.
template <typename TransferInfo, typename = decltype(std::declval<const TransferInfo&>().guid)>
Message ComposeUploadStartedMessage(const std::string& sessionId, const TransferInfo& info) {
    return ComposeUploadStartedMessage(sessionId, info.guid, info.name, info.size, info.isAutoDownload);
}

template <typename TransferInfo, typename = decltype(std::declval<const TransferInfo&>().guid)>
Message ComposeUploadFinishedMessage(const std::string& sessionId, const TransferInfo& info) {
    return ComposeUploadFinishedMessage(sessionId, info.guid);
}

// Customer events.
//
// A system-information value in its envelope's JSON text
// (SystemInfoEnvelope.h); a value that cannot be written gives no message.
// The session id is not part of the message.
Message ComposeSystemInfoMessage(const std::string& sessionId, const platform::SystemParameters& parameters);
Message ComposeSystemInfoMessage(const std::string& sessionId, const ProcessorUsage& usage);
Message ComposeSystemInfoMessage(const std::string& sessionId, const PerformanceInfos& infos);
Message ComposeSystemInfoMessage(const std::string& sessionId, const platform::TrafficInfo& traffic);
Message ComposeUnattendedDeployMessage(ISessionController::UnattendedDeployEvents event);
Message ComposeResetMediaConnection();
Message ComposeClipboardChanged(const std::string& text);
Message ComposeAutologonEventMessage(ISessionController::AutologonEvent event);
Message ComposeRcStateChangeEvent(ISessionController::RcState state);
// A console session change by its number (1 screen lock, 2 screen unlock,
// 3 sign-out, 4 sign-in); the others have no message.
Message ComposeLoginScreenEvent(std::int32_t sessionChange);
// A fatal error of the remote-control component by its type number (0 to 4);
// other types have no message.
Message ComposeComponentFailureMessage(std::int32_t fatalErrorType, const std::string& message);
Message ComposeServiceStatus(const ServiceStatus& status);
Message ComposeQlnV4AutoLoginAvailableMessage(const std::string& userName, const std::string& domainName);
Message ComposeQlnV4AutoLoginUnavailableMessage();
Message ComposeForcedSessionTakeoverMessage();

// Answers to the technician's file browser.
Message ComposeFileBrowserPermissionResponse(ISessionController::FileBrowserPermission permission);

template <typename FolderContent>
Message ComposeFolderContentMessage(const FolderContent& content) {
    namespace responses = QuillonProtocol::FileTransfer::FileBrowserResponses;
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    std::vector<flatbuffers::Offset<responses::Entry>> entries;
    entries.reserve(content.entries.size());
    for (const auto& entry : content.entries) {
        const auto name = builder.CreateString(entry.name);
        if (entry.isFolder) {
            const auto folder = responses::CreateFolderEntry(builder, name);
            entries.push_back(responses::CreateEntry(builder, responses::EntryKind::FolderEntry, folder.Union()));
        } else {
            const auto file = responses::CreateFileEntry(builder, name, entry.size, entry.lastModifyDate);
            entries.push_back(responses::CreateEntry(builder, responses::EntryKind::FileEntry, file.Union()));
        }
    }
    const auto path = builder.CreateString(content.path);
    const auto vector = builder.CreateVector(entries);
    const auto folder = responses::CreateFolderContent(builder, path, content.reservedA, content.reservedB, vector,
                                                       detail::folderListingStatus(content.status));
    return detail::composeFileBrowserResponse(builder, folder);
}

}  // namespace quillon::service::messagecomposer
