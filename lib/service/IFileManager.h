#pragma once

#include "common/filetransfer/FileTransferInfo.h"
#include "common/filetransfer/FileTransferProgressInfo.h"
#include "common/filetransfer/FolderContent.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quillon::service {

// The session's file browser and file transfers: folder listings, and the
// table of transfer records, one per guid, that lives for the session. The
// table belongs to the main thread; progress is reported on the transfer's
// own thread, a listing's result on the listing's.
class IFileManager {
public:
    using FolderContentCallback = std::function<void(common::FMFolderContent&)>;
    using FileInfoCallback = std::function<void(common::FileTransferInfo)>;
    using ProgressCallback = std::function<void(common::FileTransferProgressInfo)>;

    virtual ~IFileManager() = default;

    // Lists the folder on a thread of its own and calls back there, once.
    virtual void getFolderContentAsync(const std::string& path, FolderContentCallback callback) = 0;
    // Returns once no listing runs any more, its callback done: the owner of
    // a listing's callback calls it before the callback's target goes.
    virtual void waitForListings() = 0;
    // Records a new transfer of the file and calls back with the record
    // before returning; calls nothing for an empty path, or for anything but
    // a regular file (a folder, a device) or a file that is missing.
    virtual void prepareFileSending(std::string path, common::TransferType transferType,
                                    FileInfoCallback callback) = 0;
    // Uploads the recorded file. It ends once: `onDone` with the record as it
    // was when the upload started, or `onFailed` with the same when it could
    // not start or did not go through. A cancelled upload calls neither.
    virtual void sendFile(const std::string& guid, FileInfoCallback onDone, FileInfoCallback onFailed,
                          ProgressCallback onProgress) = 0;
    // Ends the running upload of the transfer, if any; its callbacks are not
    // called any more.
    virtual void cancelFileSending(const std::string& guid) = 0;
    virtual void downloadFile(const std::string& guid, const std::string& path, ProgressCallback onProgress) = 0;
    virtual void updateFileProgress(const std::string& guid, std::int64_t transferred) = 0;
    // Adds a record under the guid unless one is there.
    virtual void addFileInfo(const std::string& guid, const common::FileTransferInfo& info) = 0;
    virtual void updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) = 0;
    // A copy of the record, or a default record for an unknown guid.
    virtual common::FileTransferInfo getFileInfo(const std::string& guid) = 0;
};

}  // namespace quillon::service
