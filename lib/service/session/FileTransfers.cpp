#include "service/session/SessionController.h"

#include "service/IFileManager.h"
#include "service/ISessionParams.h"
#include "service/session/protocol/BackendMessageReader.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/Time.h"
#include "interprocess/IpcMessage.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>

// Files between the Mac and the technician: the transfers the backend
// reports, the technician's file browser, and the transfers the user starts,
// cancels or accepts in the user interface. The file manager keeps one record
// per transfer; the user interface hears of every change of one.
namespace quillon::service {

namespace composer = messagecomposer;
namespace browser = QuillonProtocol::FileTransfer::FileBrowserCommands;
namespace transfers = QuillonProtocol::FileTransfer::FileTransferEvents;
using common::FileTransferStatus;
using common::TransferType;

namespace {

// source and cancelledBy of the backend's transfer events.
constexpr std::int16_t kByTechnician = 1;

// The listing's answer to a folder that may not be read.
constexpr std::int32_t kFolderAccessDenied = 2;

}  // namespace

void SessionController::onFileTransferEventReceived(const transfers::FileTransferEventPayload* event) {
    std::string guid;
    FileTransferStatus status = FileTransferStatus::None;
    std::string cancelledBy;
    switch (event != nullptr ? event->kind_type() : transfers::FileTransferEvent::NONE) {
        case transfers::FileTransferEvent::UploadStarted:
            if (const auto* started = event->kind_as_UploadStarted()) {
                guid = textOf(started->guid());
                status = FileTransferStatus::Started;
                if (_fileManager.getFileInfo(guid).path.empty()) {
                    common::FileTransferInfo record;
                    record.sender = started->source() == kByTechnician ? _technicianName : std::string();
                    record.path = textOf(started->name());
                    record.name = record.path;
                    // The backend's count of whole KiB, as it came: the
                    // user interface follows a transfer by its progress in
                    // bytes and reads no size, and here a size of 0 only
                    // says there is no progress to follow.
                    record.size = started->sizeKiB();
                    record.progress = 0;
                    record.guid = guid;
                    record.transferType = TransferType::Chat;
                    record.status = FileTransferStatus::Started;
                    record.isAutoDownload = started->autoDownload();
                    record.time = common::util::getCurrentTimeInMSecs();
                    _fileManager.addFileInfo(guid, record);
                }
                // The backend confirms a file of this side: it goes up now,
                // once, and only one that this side offered. The message's
                // own name never chooses a file to read.
                if (started->source() != kByTechnician) {
                    if (_offeredUploads.erase(guid) != 0) {
                        _queue->push([this, guid](bool&, common::ITaskQueue::TaskId) { uploadFile(guid); }, 0);
                    } else {
                        _logger->warning("upload refused: transfer '%s' was not offered by this side, or went up already",
                                         common::foreignTextForLog(guid).c_str());
                    }
                }
            }
            break;
        case transfers::FileTransferEvent::UploadFinished:
            if (const auto* finished = event->kind_as_UploadFinished()) {
                guid = textOf(finished->guid());
                status = FileTransferStatus::Finished;
            }
            break;
        case transfers::FileTransferEvent::DownloadStarted:
            if (const auto* started = event->kind_as_DownloadStarted()) {
                guid = textOf(started->guid());
                status = FileTransferStatus::InProgress;
                // One offer per transfer, however often the backend says so.
                if (_fileOffers.insert(guid).second) {
                    _queue->push(
                        [this, guid](bool& reschedule, common::ITaskQueue::TaskId) {
                            offerFile(guid, reschedule);
                            if (!reschedule) {
                                _fileOffers.erase(guid);
                            }
                        },
                        kFileOfferPeriod.count());
                }
            }
            break;
        case transfers::FileTransferEvent::Cancelled:
            if (const auto* cancelled = event->kind_as_Cancelled()) {
                guid = textOf(cancelled->guid());
                status = FileTransferStatus::Cancelled;
                _offeredUploads.erase(guid);
                if (cancelled->cancelledBy() == kByTechnician) {
                    cancelledBy = _technicianName;
                }
            }
            break;
        case transfers::FileTransferEvent::DownloadFinished:
            // The technician has the file: it arrived. (A failure has no event
            // of its own; this one never means one.)
            if (const auto* finished = event->kind_as_DownloadFinished()) {
                guid = textOf(finished->guid());
                status = FileTransferStatus::Finished;
            }
            break;
        default: break;
    }
    if (guid.empty()) {
        _logger->warning("Empty file guid received with file transfer event.");
        return;
    }
    common::FileTransferInfo record = _fileManager.getFileInfo(guid);
    record.status = status;
    record.cancelledBy = cancelledBy;
    _fileManager.updateFileInfo(guid, record);
    sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::FileTransferItem{record}));
}

// The upload of a file the backend confirmed. One that fails ends for both
// sides at once: the backend hears it cancelled by this side, the user
// interface sees it failed.
void SessionController::uploadFile(const std::string& guid) {
    _fileManager.sendFile(
        guid,
        _callbacks.wrap([this](common::FileTransferInfo record) {
            send(composer::ComposeUploadFinishedMessage(_params.GetSessionId(), record));
        }),
        _callbacks.wrap([this, guid](common::FileTransferInfo record) {
            _logger->warning("upload of transfer '%s' failed", common::foreignTextForLog(guid).c_str());
            send(composer::ComposeCancelledMessage(_params.GetSessionId(), guid));
            record = _fileManager.getFileInfo(guid);
            record.status = FileTransferStatus::Failed;
            _fileManager.updateFileInfo(guid, record);
            sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::FileTransferItem{record}));
        }),
        recordProgress(guid));
}

// Every second, while the technician downloads a file of this side, the user
// interface sees the transfer as running; the offer ends with the transfer.
void SessionController::offerFile(const std::string& guid, bool& reschedule) {
    common::FileTransferInfo record = _fileManager.getFileInfo(guid);
    const FileTransferStatus stored = record.status;
    record.status = FileTransferStatus::InProgress;
    if (record.size == 0 || _connection->isStopped()) {
        return;
    }
    if (record.transferType != TransferType::Chat) {
        return;
    }
    // Once cancelled or done, a transfer is not shown as running again.
    if (stored == FileTransferStatus::Cancelled || stored == FileTransferStatus::Failed ||
        stored == FileTransferStatus::Finished) {
        return;
    }
    sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::FileTransferItem{record}));
    reschedule = true;
}

// The transfer's progress goes into its record on the controller's queue:
// the file manager's table belongs to that thread, and progress comes on the
// transfer's own.
IFileManager::ProgressCallback SessionController::recordProgress(const std::string& guid) {
    return _callbacks.wrap([this, guid](common::FileTransferProgressInfo progress) {
        _queue->push([this, guid, transferred = progress.transferred](bool&, common::ITaskQueue::TaskId) {
            _fileManager.updateFileProgress(guid, transferred);
        },
                     0);
    });
}

// The technician's file browser.

void SessionController::onFileBrowserCommandReceived(const browser::FileBrowserCommandPayload* command) {
    if (command->command() == nullptr) {
        return;
    }
    switch (command->command_type()) {
        case browser::FileBrowserCommand::PermissionRequest:
            send(composer::ComposeFileBrowserPermissionResponse(FileBrowserPermission::Pending));
            _events.queueEvent<Event::FileBrowserPermissionRequest>();
            break;
        case browser::FileBrowserCommand::FolderContentRequest: {
            std::string path = textOf(command->command_as_FolderContentRequest()->path());
            _queue->push([this, path](bool&, common::ITaskQueue::TaskId) { sendFolderContent(path); }, 0);
            break;
        }
        case browser::FileBrowserCommand::SendFileRequest: {
            std::string path = textOf(command->command_as_SendFileRequest()->path());
            _queue->push([this, path](bool&, common::ITaskQueue::TaskId) { sendRequestedFile(path); }, 0);
            break;
        }
        default: break;
    }
}

bool SessionController::fileBrowsingAllowed() const {
    return _fileBrowsingGranted && currentState() == State::PickedUp;
}

void SessionController::sendFolderContent(const std::string& path) {
    if (!fileBrowsingAllowed()) {
        // The technician's browser learns that the folder is closed to it.
        _logger->warning("folder listing refused: the user has not granted file browsing");
        common::FMFolderContent denied;
        denied.path = path;
        denied.status = kFolderAccessDenied;
        send(composer::ComposeFolderContentMessage(denied));
        return;
    }
    // The listing calls back on a thread of its own: the answer goes out
    // from the controller's queue, like every other message.
    _fileManager.getFolderContentAsync(path, _callbacks.wrap([this](common::FMFolderContent& content) {
        _queue->push([this, answer = composer::ComposeFolderContentMessage(content)](
                         bool&, common::ITaskQueue::TaskId) { send(answer); },
                     0);
    }));
}

void SessionController::sendRequestedFile(const std::string& path) {
    if (!fileBrowsingAllowed()) {
        _logger->warning("file request refused: the user has not granted file browsing");
        return;
    }
    _fileManager.prepareFileSending(path, TransferType::FileBrowser, [this](common::FileTransferInfo record) {
        _offeredUploads.insert(record.guid);
        send(composer::ComposeUploadStartedMessage(_params.GetSessionId(), record));
    });
}

// Transfers the user starts, cancels or accepts.

ISessionController::State SessionController::onFileSendRequestedEvent(std::string path) {
    bool offered = false;
    _fileManager.prepareFileSending(path, TransferType::Chat, [this, &offered](common::FileTransferInfo record) {
        offered = true;
        requestSendFileTransferGuid(record);
    });
    if (!offered) {
        // Nothing the file manager would send (a folder, a file gone): the
        // user sees at once that it was not sent; the backend never heard of
        // it.
        common::FileTransferInfo refused;
        refused.path = path;
        refused.name = boost::filesystem::path(path).filename().string();
        refused.transferType = TransferType::Chat;
        refused.status = FileTransferStatus::Failed;
        sendToUi(interprocess::IpcMessage::ToString(interprocess::ipcmessages::FileTransferItem{refused}));
    }
    return currentState();
}

ISessionController::State SessionController::onFileSendCancelledEvent(std::string guid) {
    _offeredUploads.erase(guid);
    send(composer::ComposeCancelledMessage(_params.GetSessionId(), guid));
    _fileManager.cancelFileSending(guid);
    return currentState();
}

ISessionController::State SessionController::onFileDownloadRequestedEvent(std::string guid, std::string path) {
    _fileManager.downloadFile(guid, path, recordProgress(guid));
    send(composer::ComposeDownloadStartedMessage(_params.GetSessionId(), guid));
    return currentState();
}

}  // namespace quillon::service
