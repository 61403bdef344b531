#include "service/filemanager/FileManager.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

namespace {
constexpr std::int32_t kListingFailed = 1;
}  // namespace

FileManager::FileManager(common::IParams& /*params*/, QtCorePlatform* /*platform*/, std::string /*fileTransferUrl*/,
                         std::unique_ptr<common::ILogger> logger)
    : _logger(std::move(logger)) {}

FileManager::~FileManager() = default;

void FileManager::getFolderContentAsync(const std::string& path, FolderContentCallback callback) {
    _logger->warning("Browsing files is not part of this build");
    common::FMFolderContent content;
    content.path = path;
    content.status = kListingFailed;
    callback(content);
}

void FileManager::prepareFileSending(std::string /*path*/, common::TransferType /*transferType*/,
                                     FileInfoCallback /*callback*/) {
    _logger->warning("Sending files is not part of this build");
}

void FileManager::sendFile(const std::string& /*guid*/, FileInfoCallback /*onDone*/, ProgressCallback /*onProgress*/) {
    _logger->warning("Sending files is not part of this build");
}

void FileManager::cancelFileSending(const std::string& /*guid*/) {}

void FileManager::downloadFile(const std::string& /*guid*/, const std::string& /*path*/,
                               ProgressCallback /*onProgress*/) {
    _logger->warning("Receiving files is not part of this build");
}

void FileManager::updateFileProgress(const std::string& guid, std::int64_t transferred) {
    if (const auto record = _transfers.find(guid); record != _transfers.end()) {
        record->second.progress = transferred;
    }
}

void FileManager::addFileInfo(const std::string& guid, const common::FileTransferInfo& info) {
    _transfers.emplace(guid, info);
}

void FileManager::updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) {
    if (const auto record = _transfers.find(guid); record != _transfers.end()) {
        record->second = info;
    }
}

common::FileTransferInfo FileManager::getFileInfo(const std::string& guid) {
    const auto record = _transfers.find(guid);
    return record != _transfers.end() ? record->second : common::FileTransferInfo();
}

}  // namespace quillon::service
