/*
 * Turns outgoing messages into Base64 text and incoming text into a checked FlatBuffers root. A
 * sender builds its payload table in a builder and hands both to finishMessage, which wraps the
 * root table around it and encodes the bytes. Incoming text passes Base64 decoding, the check for
 * emptiness and the verifier in that order, and the root pointer is set only after all three.
 */
#include "rc/datachannel/DataChannelMessages.h"

#include "common/util/Base64.h"

#include <exception>

namespace rc::datachannel {

namespace events = QuillonProtocol::RemoteControl::RemoteEvents;
namespace toConsole = QuillonProtocol::Channels::AppletToConsole;

// The payload table must be finished before this call, since FlatBuffers does not allow one table
// to be built inside another. The builder is finished here and so serves one message.
std::string finishMessage(flatbuffers::FlatBufferBuilder& builder, AppletType type,
                          flatbuffers::Offset<void> payload) {
    toConsole::MessageBuilder message(builder);
    message.add_payload(payload);
    message.add_payload_type(type);
    builder.Finish(message.Finish());
    return common::util::base64Encode(builder.GetBufferPointer(), builder.GetSize());
}

std::string pingText() {
    flatbuffers::FlatBufferBuilder builder(kBuilderSize);
    events::DataChannelTestPingBuilder ping(builder);
    const auto payload = ping.Finish();
    return finishMessage(builder, AppletType::QuillonProtocol_RemoteControl_RemoteEvents_DataChannelTestPing,
                         payload.Union());
}

std::string callQualityText(zqxmedialib::CallQuality quality) {
    const auto value = static_cast<std::int32_t>(quality);
    flatbuffers::FlatBufferBuilder builder(kBuilderSize);
    events::CallQualityBuilder table(builder);
    // 1 to 3 pass unchanged; 4 or -1, say, goes out as 0.
    table.add_quality(value >= 1 && value <= 3 ? value : 0);
    const auto payload = table.Finish();
    return finishMessage(builder, AppletType::QuillonProtocol_RemoteControl_RemoteEvents_CallQuality,
                         payload.Union());
}

ReceivedMessage ReceivedMessage::decode(const char* text) {
    ReceivedMessage message;
    try {
        message._bytes = common::util::base64Decode(text != nullptr ? text : "");
    } catch (const std::exception&) {
        message._problem = Problem::NotBase64;
        return message;
    }
    if (message._bytes.empty()) {
        message._problem = Problem::Empty;
        return message;
    }
    flatbuffers::Verifier verifier(message._bytes.data(), message._bytes.size());
    if (!QuillonProtocol::Channels::ConsoleToApplet::VerifyMessageBuffer(verifier)) {
        message._problem = Problem::NotAMessage;
        return message;
    }
    // The root points into _bytes. Moving the message keeps it valid, because a moved vector hands
    // over its storage.
    message._root = QuillonProtocol::Channels::ConsoleToApplet::GetMessage(message._bytes.data());
    message._problem = Problem::None;
    return message;
}

const char* toString(ReceivedMessage::Problem problem) {
    switch (problem) {
        case ReceivedMessage::Problem::None: return "none";
        case ReceivedMessage::Problem::Empty: return "empty";
        case ReceivedMessage::Problem::NotBase64: return "not Base64";
        case ReceivedMessage::Problem::NotAMessage: return "not a data-channel message";
    }
    return "unknown";
}

}  // namespace rc::datachannel
