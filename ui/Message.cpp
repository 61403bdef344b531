/*
 * Converts between a number, a row kind and the identifier of its cell, without needing a Message
 * object.
 */
#include "ui/Message.h"

namespace ui {

std::optional<Message::MessageType> Message::messageTypeFromRawValue(std::int64_t value) {
    // Testing the two ends is enough because the kinds are numbered without gaps: 3 passes, -1 and
    // 4 give nullopt.
    if (value < static_cast<std::int64_t>(MessageType::own) ||
        value > static_cast<std::int64_t>(MessageType::fileTransfer)) {
        return std::nullopt;
    }
    return static_cast<MessageType>(value);
}

const char* Message::cellIdentifier(MessageType type) {
    switch (type) {
        case MessageType::own: return "chatOwnPrototypeCell";
        case MessageType::agent: return "chatAgentPrototypeCell";
        case MessageType::system: return "systemPrototypeCell";
        case MessageType::fileTransfer: return "fileTransferPrototypeCell";
    }
    return "";
}

}  // namespace ui
