#pragma once

#include "persistence/MemberVariable.h"

#include <cstdint>
#include <string>

namespace common {

// What a file transfer is for.
enum class TransferType : std::int32_t {
    // A file the user offers through the chat window, or one the session
    // learns of from the backend.
    Chat = 0,
    // A file the technician asks for through the remote file browser.
    FileBrowser = 1,
    // A log file sent by the diagnostics.
    Logs = 2,
    None = 3,
};

// The state of a transfer, as the session learns it from the backend.
enum class FileTransferStatus : std::int32_t {
    Started = 0,
    InProgress = 1,
    Cancelled = 2,
    Failed = 3,
    Finished = 4,
    None = 5,
};

// One file transfer of a session, shared by the service, the user interface
// and the messages between them.
struct FileTransferInfo {
    FileTransferInfo();

    std::string sender;
    std::string cancelledBy;
    std::string path;
    std::string name;
    // Bytes for a file prepared on this side; what the backend says for one
    // it announces.
    std::int64_t size = 0;
    std::int64_t progress = 0;
    std::string guid;
    TransferType transferType = TransferType::None;
    FileTransferStatus status = FileTransferStatus::None;
    bool isAutoDownload = true;
    // Milliseconds since 1970 when the record was made.
    std::int64_t time;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("sender", &sender) & member_variable("cancelledBy", &cancelledBy)
            & member_variable("path", &path) & member_variable("name", &name) & member_variable("size", &size)
            & member_variable("progress", &progress) & member_variable("guid", &guid)
            & member_variable("transferType", &transferType) & member_variable("status", &status)
            & member_variable("isAutoDownload", &isAutoDownload) & member_variable("time", &time);
    }
};

}  // namespace common
