#pragma once

#include "common/filetransfer/FileTransferInfo.h"
#include "interprocess/ipcmessages/Members.h"

#include <string>

namespace interprocess::ipcmessages {

// The user chose a file to send to the technician.
struct FileSendRequest {
    std::string path;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("path", &path);
    }
};

struct FileTransferFinished {
    std::string filePath;
    std::string fileGuid;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("filePath", &filePath) & member_variable("fileGuid", &fileGuid);
    }
};

// The state of one transfer, for the user interface's transfer list.
struct FileTransferItem {
    common::FileTransferInfo info;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("info", &info);
    }
};

// The user cancelled a transfer.
struct FileTransferCancelled {
    std::string fileGuid;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("fileGuid", &fileGuid);
    }
};

// The user accepted a file and chose where to save it.
struct FileTransferDownload {
    std::string fileGuid;
    std::string path;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("fileGuid", &fileGuid) & member_variable("path", &path);
    }
};

}  // namespace interprocess::ipcmessages
