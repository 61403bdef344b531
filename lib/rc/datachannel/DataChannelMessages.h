#pragma once

#include "rcprotocol/AppletToConsole_generated.h"
#include "rcprotocol/ConsoleToApplet_generated.h"
#include "zqxmedialib/MediaTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The data channel's envelope both ways: the Base64 text of one finished
// FlatBuffers buffer, without file identifier, whose root holds the message
// type and the message's own table.
namespace rc::datachannel {

using ConsoleMessage = QuillonProtocol::Channels::ConsoleToApplet::Message;
using ConsoleType = QuillonProtocol::Channels::ConsoleToApplet::Payload;
using AppletType = QuillonProtocol::Channels::AppletToConsole::Payload;

// What every outgoing message's builder starts with.
constexpr std::size_t kBuilderSize = 1024;

// Finishes the root table around a payload built in the builder and returns
// the text to send.
std::string finishMessage(flatbuffers::FlatBufferBuilder& builder, AppletType type,
                          flatbuffers::Offset<void> payload);

// DataChannelTestPing: an empty payload table.
std::string pingText();
// CallQuality: the library's quality 1, 2 or 3, anything else as 0.
std::string callQualityText(zqxmedialib::CallQuality quality);

// A text from the console, decoded and verified: a message is never read
// beyond the bytes it came in. The root and every payload table the schema
// knows have passed the FlatBuffers verifier.
class ReceivedMessage {
public:
    enum class Problem {
        None,
        Empty,        // nothing after decoding
        NotBase64,    // a character outside the alphabet, or a broken length
        NotAMessage,  // the bytes are no well-formed message
    };

    static ReceivedMessage decode(const char* text);

    ReceivedMessage(ReceivedMessage&&) = default;
    ReceivedMessage& operator=(ReceivedMessage&&) = default;
    // A copy would point into the other's bytes.
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;

    Problem problem() const { return _problem; }
    // Null unless problem() is None.
    const ConsoleMessage* root() const { return _root; }

private:
    ReceivedMessage() = default;

    std::vector<std::uint8_t> _bytes;
    const ConsoleMessage* _root = nullptr;
    Problem _problem = Problem::Empty;
};

// For log lines.
const char* toString(ReceivedMessage::Problem problem);

}  // namespace rc::datachannel
