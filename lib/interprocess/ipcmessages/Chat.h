#pragma once

#include "common/session/SystemMessage.h"
#include "interprocess/ipcmessages/Members.h"

#include <cstdint>
#include <string>
#include <vector>

namespace interprocess::ipcmessages {

// One chat line; "ownMessage" for a line the Mac's user wrote.
struct ChatMessage {
    // Milliseconds since 1970.
    std::int64_t time = 0;
    std::string messageId;
    std::string sender;
    Sensitive<std::string> message;
    bool ownMessage = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("time", &time) & member_variable("messageId", &messageId)
            & member_variable("sender", &sender) & member_variable("message", &message)
            & member_variable("ownMessage", &ownMessage);
    }
};

// A predefined status line for the chat window, with the texts inserted
// into it.
struct SystemMessage {
    // Milliseconds since 1970.
    std::int64_t time = 0;
    std::string messageId;
    common::SystemMessageType type{};
    common::SystemMessage message{};
    std::vector<std::string> args;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("time", &time) & member_variable("messageId", &messageId)
            & member_variable("type", &type) & member_variable("message", &message) & member_variable("args", &args);
    }
};

}  // namespace interprocess::ipcmessages
