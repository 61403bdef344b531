/*
 * Lists folders on a background thread and moves files to and from the file-transfer server over
 * HTTP. An outgoing file is first checked and recorded under a new guid, and sendFile later finds
 * its path through that guid. Two tables carry the state: the transfer records by guid, which are
 * not removed here, and the running queries by number, each of which lives until it finishes, is
 * cancelled or the file manager goes. Listings touch neither table, which is what lets them run
 * beside the main thread without a lock.
 */
#include "service/filemanager/FileManager.h"

#include "service/filemanager/FolderListing.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/Identifiers.h"
#include "common/util/UrlEncoding.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <system_error>
#include <utility>

namespace quillon::service {

namespace fs = boost::filesystem;

namespace {

// The same value that listFolder reports for a failed listing, so an empty path looks like any
// other failure to the receiver.
constexpr std::int32_t kListingFailed = 1;

// Whether anything is at the path (a link is followed); nullopt, with the
// error logged, when its status cannot be read.
std::optional<bool> exists(const std::string& path, const common::ILogger& logger) {
    boost::system::error_code error;
    const fs::file_status status = statusOf(path, error);
    if (error) {
        logger.error("Cannot read the status of the file: %s (%s)", common::foreignTextForLog(path).c_str(),
                     error.message().c_str());
        return std::nullopt;
    }
    // statusOf has already turned "no such file" and "not a directory" into file_not_found without
    // an error. A missing file, or a link whose target is gone, therefore gives false, while
    // nullopt is left for cases such as a denied folder on the way.
    return status.type() != fs::file_not_found;
}

}  // namespace

FileManager::FileManager(const IQtNetworkPlugin& platform, std::string fileTransferUrl,
                         std::unique_ptr<common::ILogger> logger)
    : FileManager(IFileTransfers::create(platform), std::move(fileTransferUrl), std::move(logger)) {}

// The logger is used at once and throughout, so it must not be null.
FileManager::FileManager(std::unique_ptr<IFileTransfers> transfers, std::string fileTransferUrl,
                         std::unique_ptr<common::ILogger> logger)
    : _logger(std::move(logger)), _fileTransferUrl(std::move(fileTransferUrl)), _fileTransfers(std::move(transfers)) {
    _logger->info("Init file manager");
}

// A running listing uses this object and its logger, so the destructor must not return before the
// listing has ended.
FileManager::~FileManager() {
    _queries.clear();
    waitForListings();
}

// Listings.

void FileManager::getFolderContentAsync(const std::string& path, FolderContentCallback callback) {
    // The path and the callback are copied into the listing, as it may outlive the caller's
    // arguments. std::async takes a copy of its own, which leaves this one usable for the fallback
    // below.
    auto listing = [this, path, callback = std::move(callback)] { getFolderContent(path, callback); };
    std::future<void> started;
    try {
        started = std::async(std::launch::async, listing);
    } catch (const std::system_error& error) {
        // No thread to be had: the listing runs here rather than not at all.
        _logger->error("Cannot start a thread for the listing: %s", error.what());
        // Waiting first keeps the order of the listings. In this branch the callback runs on the
        // calling thread, not on a background one.
        waitForListings();
        listing();
        return;
    }
    // The new listing is already running while the caller waits here for the one before it. The
    // wait must come before the assignment, which replaces the only handle to the earlier listing.
    waitForListings();
    _listing = std::move(started);
}

void FileManager::waitForListings() {
    if (_listing.valid()) {
        // Uses wait rather than get: the future stays valid for another call, and an exception
        // from the listing is not thrown into the caller or the destructor.
        _listing.wait();
    }
}

// Runs the callback once on each path through it, failures included; the status in the content
// tells them apart.
void FileManager::getFolderContent(const std::string& path, const FolderContentCallback& callback) {
    _logger->debug("Getting content of path: %s", common::foreignTextForLog(path).c_str());
    common::FMFolderContent content;
    if (path.empty()) {
        content.status = kListingFailed;
        callback(content);
        return;
    }
    content.path = path;
    // A result of true would mean that the callback has been served already, so the folder must
    // not be listed as well.
    if (sendDrives(path, content, callback)) {
        return;
    }
    listFolder(path, content, *_logger);
    callback(content);
}

bool FileManager::sendDrives(const std::string& /*path*/, common::FMFolderContent& /*content*/,
                             const FolderContentCallback& /*callback*/) {
    return false;
}

// Transfers.

void FileManager::prepareFileSending(std::string path, common::TransferType transferType,
                                     FileInfoCallback callback) {
    if (path.empty()) {
        _logger->error("Path is empty!");
        return;
    }
    common::FileTransferInfo record;
    const std::optional<bool> found = exists(path, *_logger);
    if (!found) {
        return;
    }
    if (!*found) {
        _logger->error("Requested file does not exist!");
        return;
    }
    boost::system::error_code error;
    // The file can vanish after the check above. entryInfoOf then returns an empty entry without
    // an error, and it is the regular-file check below that turns the path down. That check also
    // covers a failed status query, whose type is not regular_file either.
    const common::EntryInfo entry = entryInfoOf(path, error);
    if (error) {
        _logger->error("Cannot read the status of the file: %s (%s)", common::foreignTextForLog(path).c_str(),
                       error.message().c_str());
        return;
    }
    // Only a regular file has bytes to send: a folder, a device or a pipe
    // announced would never finish.
    if (statusOf(path, error).type() != fs::regular_file) {
        _logger->error("Requested path is no regular file, it is not sent: %s",
                       common::foreignTextForLog(path).c_str());
        return;
    }
    record.guid = common::util::generateGuid();
    record.transferType = transferType;
    record.path = path;
    record.name = fs::path(path).filename().string();
    record.size = entry.size;
    // The record is stored before the callback runs, so the callback can already look the guid up.
    // It is handed the local record, so changes to the table do not affect it. When the path is
    // turned down earlier, the callback is not run at all.
    _transfers[record.guid] = record;
    callback(record);
}

void FileManager::sendFile(const std::string& guid, FileInfoCallback onDone, FileInfoCallback onFailed,
                           ProgressCallback onProgress) {
    // A guid without a record gets a default one, which stays in the table. The copy taken here is
    // what onDone or onFailed receives, so progress stored during the upload does not show in it.
    const common::FileTransferInfo record = recordOf(guid);
    if (_fileTransferUrl.empty()) {
        _logger->warning("File transfer url is empty");
        onFailed(record);
        return;
    }
    const std::optional<bool> found = exists(record.path, *_logger);
    if (!found) {
        onFailed(record);
        return;
    }
    if (!*found) {
        _logger->error("The specified file does not exist! %s", common::foreignTextForLog(record.path).c_str());
        onFailed(record);
        return;
    }
    // The guid comes from the backend: encoded, it stays one query value.
    const std::string url = _fileTransferUrl + "/Transfer/Upload?guid=" + common::util::encodeUrlComponent(guid);
    _logger->debug("Sending file: %s", common::util::encodeUrl(record.name).c_str());
    // Queries are keyed by a number of their own and not by guid, so that several transfers of one
    // guid can run side by side.
    const std::int32_t queryId = _nextQueryId++;

    IFileTransfers::Handlers handlers;
    handlers.onError = [this](const std::string& error) {
        _logger->error("Error occurred during file transfer PUT request with error: %s", error.c_str());
    };
    handlers.onFinished = [this, record, queryId, onDone = std::move(onDone),
                           onFailed = std::move(onFailed)](bool succeeded) {
        // As the record was when the upload started.
        if (succeeded) {
            _logger->debug("File transfer upload finished successfully!");
            onDone(record);
        } else {
            onFailed(record);
        }
        // Comes last because it drops the table's entry for the very transfer that is reporting.
        // The caller's callback therefore runs while the query is still listed.
        finished(queryId);
    };
    handlers.onProgress = std::move(onProgress);
    // The table owns the transfer: it has to be kept here for as long as it should run, since
    // erasing the entry is how it is ended.
    _queries[queryId] = RunningTransfer{guid, true, _fileTransfers->upload(url, record.path, std::move(handlers))};
}

// Ends every upload of the guid and leaves its downloads alone. With query 0 uploading A, 1
// downloading A and 2 uploading A, cancelling A leaves query 1. The record stays in the table, and
// neither onDone nor onFailed is called from here.
void FileManager::cancelFileSending(const std::string& guid) {
    for (auto query = _queries.begin(); query != _queries.end();) {
        if (query->second.upload && query->second.guid == guid) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            query = _queries.erase(query);
        } else {
            ++query;
        }
    }
}

// The caller learns only of progress: the end of the download and its errors go to the log, and an
// empty server address starts nothing. The record serves just to name the file in the log; the
// target path is not stored in it.
void FileManager::downloadFile(const std::string& guid, const std::string& path, ProgressCallback onProgress) {
    const common::FileTransferInfo record = recordOf(guid);
    if (_fileTransferUrl.empty()) {
        _logger->warning("File transfer url is empty");
        return;
    }
    const std::string url = _fileTransferUrl + "/Transfer/Download?guid=" + common::util::encodeUrlComponent(guid);
    _logger->debug("Downloading file: %s", common::util::encodeUrl(record.name).c_str());
    const std::int32_t queryId = _nextQueryId++;

    IFileTransfers::Handlers handlers;
    handlers.onError = [this](const std::string& error) {
        _logger->error("Error occurred during file transfer request with error: %s", error.c_str());
    };
    handlers.onFinished = [this, queryId](bool succeeded) {
        if (succeeded) {
            _logger->debug("File transfer download finished successfully!");
        }
        finished(queryId);
    };
    handlers.onProgress = std::move(onProgress);
    _queries[queryId] = RunningTransfer{guid, false, _fileTransfers->download(url, path, std::move(handlers))};
}

void FileManager::finished(std::int32_t queryId) {
    _queries.erase(queryId);
}

// The table of records.

common::FileTransferInfo& FileManager::recordOf(const std::string& guid) {
    // try_emplace leaves an existing record untouched. The reference stays valid when the table
    // grows, because an unordered_map does not move its elements.
    return _transfers.try_emplace(guid).first->second;
}

void FileManager::updateFileProgress(const std::string& guid, std::int64_t transferred) {
    if (const auto record = _transfers.find(guid); record != _transfers.end()) {
        record->second.progress = transferred;
    } else {
        _logger->debug("There is no file info with the following guid in the list: %s",
                       common::foreignTextForLog(guid).c_str());
    }
}

// The first record wins: a guid already in the table keeps what it has, even if that is the
// default record put there by sendFile or downloadFile. updateFileInfo is the way to replace it.
void FileManager::addFileInfo(const std::string& guid, const common::FileTransferInfo& info) {
    if (!_transfers.emplace(guid, info).second) {
        _logger->warning("A file info with the following guid already exists: %s",
                         common::foreignTextForLog(guid).c_str());
    }
}

// Replaces the whole record, progress included, and does not add one for an unknown guid. The
// record is found by the guid argument, not by the one inside the info.
void FileManager::updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) {
    if (const auto record = _transfers.find(guid); record != _transfers.end()) {
        record->second = info;
    } else {
        _logger->debug("There is no file info with the following guid in the list: %s",
                       common::foreignTextForLog(guid).c_str());
    }
}

// Returns a copy, so changes must go back through updateFileInfo. Unlike recordOf, it adds nothing
// for an unknown guid: the caller gets a default record and the table stays as it was.
common::FileTransferInfo FileManager::getFileInfo(const std::string& guid) {
    if (const auto record = _transfers.find(guid); record != _transfers.end()) {
        return record->second;
    }
    _logger->debug("There is no file info with the following guid in the list: %s",
                   common::foreignTextForLog(guid).c_str());
    return common::FileTransferInfo();
}

}  // namespace quillon::service
