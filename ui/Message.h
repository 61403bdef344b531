#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// One row of the chat window's message list.
class Message {
public:
    // The kind of row; its value selects the cell's identifier.
    enum class MessageType : std::int64_t {
        own = 0,           // a chat message written by the user
        agent = 1,         // a chat message from the technician
        system = 2,        // a session event, or the end of a file transfer
        fileTransfer = 3,  // the file the user is sending, with its progress
    };

    // The progress of the file being sent.
    class FileSendProgressInfo {
    public:
        FileSendProgressInfo(std::string fileName, std::string filePath, std::int64_t fileSize)
            : fileName(std::move(fileName)), filePath(std::move(filePath)), fileSize(fileSize) {}

        const std::string fileName;  // the file's last path component
        const std::string filePath;  // the full path the caller gave
        const std::int64_t fileSize;  // bytes, when the row was made
        std::int64_t bytesSent = 0;
    };

    // init(message:sender:timestamp:type:)
    Message(std::string message, std::string sender, std::int64_t timestamp, MessageType type)
        : timestamp(timestamp), text(std::move(message)), sender(std::move(sender)), type(type) {}

    // A kind from its number; none for any value but 0 to 3.
    static std::optional<MessageType> messageTypeFromRawValue(std::int64_t value);
    // The identifier of the cell that shows a row of the kind.
    static const char* cellIdentifier(MessageType type);

    std::int64_t timestamp;  // milliseconds since 1970-01-01 UTC; 0 for a row without a time of its own
    std::string text;
    std::string sender;  // the name shown with the row
    MessageType type;
    std::shared_ptr<FileSendProgressInfo> fileSendProgressInfo;  // on rows of kind fileTransfer only
};

}  // namespace ui
