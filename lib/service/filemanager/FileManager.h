#pragma once

#include "service/IFileManager.h"

#include <map>
#include <memory>
#include <string>

class QtCorePlatform;

namespace common {
class ILogger;
class IParams;
}  // namespace common

namespace quillon::service {

// The session's file browser and transfers. Listing and moving files are not
// part of this build yet: every listing fails, no file is offered or moved;
// the table of transfer records works, since the session keeps the
// technician's transfers in it.
class FileManager final : public IFileManager {
public:
    FileManager(common::IParams& params, QtCorePlatform* platform, std::string fileTransferUrl,
                std::unique_ptr<common::ILogger> logger);
    ~FileManager() override;

    void getFolderContentAsync(const std::string& path, FolderContentCallback callback) override;
    void prepareFileSending(std::string path, common::TransferType transferType, FileInfoCallback callback) override;
    void sendFile(const std::string& guid, FileInfoCallback onDone, ProgressCallback onProgress) override;
    void cancelFileSending(const std::string& guid) override;
    void downloadFile(const std::string& guid, const std::string& path, ProgressCallback onProgress) override;
    void updateFileProgress(const std::string& guid, std::int64_t transferred) override;
    void addFileInfo(const std::string& guid, const common::FileTransferInfo& info) override;
    void updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) override;
    common::FileTransferInfo getFileInfo(const std::string& guid) override;

private:
    std::unique_ptr<common::ILogger> _logger;
    std::map<std::string, common::FileTransferInfo> _transfers;
};

}  // namespace quillon::service
