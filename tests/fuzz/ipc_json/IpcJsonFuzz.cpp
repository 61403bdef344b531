// The JSON texts the processes send each other, in their three layers: a
// connection command (protocol::Root), whose Data carries a transport message
// (Transport::Root), whose Message carries an application message in its
// envelope (IpcMessage). The input is read as each layer, and the text a
// layer carries is read as the next. Whatever reads must write a text that
// reads back and writes the same text again.
#include "interprocess/IpcMessage.h"
#include "interprocess/protocol/Commands.h"
#include "interprocess/transport/Transport.h"
#include "persistence/Json.h"

#include "fuzz/support/FuzzInput.h"

#include <optional>

namespace {

// The text written from what the text read, checked to be stable; nothing
// when the text does not read.
template <typename T>
std::optional<T> readStably(const std::string& text) {
    T first;
    if (!persistence::json_deserialize(text, first)) {
        return std::nullopt;
    }
    std::string written;
    fuzzsupport::require(persistence::json_serialize(first, written), "what reads can be written");
    T second;
    fuzzsupport::require(persistence::json_deserialize(written, second), "what is written reads");
    std::string writtenAgain;
    fuzzsupport::require(persistence::json_serialize(second, writtenAgain) && writtenAgain == written,
                         "what is written reads back the same");
    return first;
}

void readEnvelope(const std::string& text) {
    const auto envelope = interprocess::IpcMessage::FromString(text);
    if (!envelope) {
        return;
    }
    const std::string written = interprocess::IpcMessage::ToString(*envelope);
    fuzzsupport::require(!written.empty(), "an envelope that reads can be written");
    const auto again = interprocess::IpcMessage::FromString(written);
    fuzzsupport::require(again && again->message.index() == envelope->message.index(),
                         "an envelope written reads as the same message");
    fuzzsupport::require(interprocess::IpcMessage::ToString(*again) == written,
                         "an envelope written reads back the same");
}

void readTransport(const std::string& text) {
    const auto root = readStably<interprocess::Transport::Root>(text);
    if (!root) {
        return;
    }
    if (const auto* message = std::get_if<interprocess::Transport::Message>(&root->data)) {
        readEnvelope(message->json);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    if (const auto command = readStably<interprocess::protocol::Root>(text)) {
        if (const auto* carried = std::get_if<interprocess::protocol::Data>(&command->command)) {
            readTransport(carried->json);
        }
    }
    readTransport(text);
    readEnvelope(text);
    return 0;
}
