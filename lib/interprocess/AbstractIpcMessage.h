#pragma once

#include "persistence/Json.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace interprocess {

// The envelope of one application message between the processes, and its
// only text form: {"message":{...members...,"$":"TypeName"}}.
template <typename Variant>
class AbstractIpcMessage {
public:
    AbstractIpcMessage() = default;

    // Senders wrap the message and make its text in one expression:
    // IpcMessage::ToString(ipcmessages::QuitRequest{true, false}).
    template <typename Alternative,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Alternative>, AbstractIpcMessage>
                                          && std::is_constructible_v<Variant, Alternative&&>>>
    AbstractIpcMessage(Alternative&& alternative) : message(std::forward<Alternative>(alternative)) {}

    // Empty when the message cannot be written, which none of the catalogue's
    // member kinds causes.
    static std::string ToString(const AbstractIpcMessage& envelope) { return persistence::json_text(envelope); }

    // Empty for every text that does not hold a message: one that does not
    // parse, whose root is no object or lacks "message", whose "message" is
    // no object or names no alternative (one of a newer peer), or with a
    // member of the wrong form. Never a default message in their place, which
    // a receiver would act on.
    static std::optional<AbstractIpcMessage> FromString(const std::string& text) {
        const persistence::ParsedJson parsed(text);
        if (!parsed.ok() || !parsed.root().IsObject() || !parsed.root().HasMember("message")) {
            return std::nullopt;
        }
        AbstractIpcMessage envelope;
        if (!persistence::json_deserialize(parsed.root(), envelope)) {
            return std::nullopt;
        }
        return envelope;
    }

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("message", &message);
    }

    Variant message;
};

}  // namespace interprocess
