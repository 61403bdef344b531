#pragma once

#include "service/IFileManager.h"
#include "service/filemanager/IFileTransfers.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class IQtNetworkPlugin;

namespace common {
class ILogger;
}  // namespace common

namespace quillon::service {

// The session's access to the user's files: folder listings for the
// technician's file browser, each on a thread of its own; the files that go
// up to the session's file-transfer server and come down from it, by the
// transfer's guid; and the table of the session's transfer records, which
// lives as long as the file manager. Everything but the listings belongs to
// the main thread.
class FileManager final : public IFileManager {
public:
    // Transfers go through the platform adapter's HTTP queries; the platform
    // outlives the file manager. The file-transfer address is read once.
    FileManager(const IQtNetworkPlugin& platform, std::string fileTransferUrl, std::unique_ptr<common::ILogger> logger);
    FileManager(std::unique_ptr<IFileTransfers> transfers, std::string fileTransferUrl,
                std::unique_ptr<common::ILogger> logger);
    // The running transfers go first (none of their callbacks follows), then
    // the file manager waits for a running listing.
    ~FileManager() override;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // A listing whose predecessor is still running starts at once and then
    // waits for the predecessor before returning, so two run at most.
    void getFolderContentAsync(const std::string& path, FolderContentCallback callback) override;
    void waitForListings() override;
    void prepareFileSending(std::string path, common::TransferType transferType, FileInfoCallback callback) override;
    void sendFile(const std::string& guid, FileInfoCallback onDone, FileInfoCallback onFailed,
                  ProgressCallback onProgress) override;
    void cancelFileSending(const std::string& guid) override;
    void downloadFile(const std::string& guid, const std::string& path, ProgressCallback onProgress) override;
    void updateFileProgress(const std::string& guid, std::int64_t transferred) override;
    void addFileInfo(const std::string& guid, const common::FileTransferInfo& info) override;
    void updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) override;
    common::FileTransferInfo getFileInfo(const std::string& guid) override;
    // No drive list on this platform: false, nothing done.
    bool sendDrives(const std::string& path, common::FMFolderContent& content, const FolderContentCallback& callback);

private:
    struct RunningTransfer {
        std::string guid;
        bool upload = false;
        std::unique_ptr<IFileTransfers::Transfer> transfer;
    };

    void getFolderContent(const std::string& path, const FolderContentCallback& callback);
    // The record of the guid, a default one put in its place when there is
    // none.
    common::FileTransferInfo& recordOf(const std::string& guid);
    void finished(std::int32_t queryId);

    std::unique_ptr<common::ILogger> _logger;
    std::string _fileTransferUrl;
    std::unordered_map<std::string, common::FileTransferInfo> _transfers;
    // The completion of the latest listing.
    std::future<void> _listing;
    std::unique_ptr<IFileTransfers> _fileTransfers;
    std::map<std::int32_t, RunningTransfer> _queries;
    std::int32_t _nextQueryId = 0;
};

}  // namespace quillon::service
