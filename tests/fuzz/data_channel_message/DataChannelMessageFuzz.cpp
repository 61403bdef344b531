// A data-channel text of the technician's console. The reader lets through
// only Base64 that the FlatBuffers verifier accepts as a message; every part
// of an accepted message that the program reads must then be safe to read.
// A text that is not Base64 never ends the process.
#include "rc/datachannel/DataChannelMessages.h"

#include "fuzz/support/FuzzInput.h"

namespace {

// Kept, so the reads are not left out.
volatile std::uint64_t readValues = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    const auto received = rc::datachannel::ReceivedMessage::decode(text.c_str());
    if (received.problem() != rc::datachannel::ReceivedMessage::Problem::None) {
        fuzzsupport::require(received.root() == nullptr, "a refused text gives no message");
        return 0;
    }
    const auto* root = received.root();
    std::uint64_t read = static_cast<std::uint64_t>(root->payload_type());
    if (const auto* select = root->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_SelectMonitor()) {
        read += select->monitorId();
    }
    if (const auto* ctrlAltDel = root->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_CtrlAltDel()) {
        read += ctrlAltDel->released() ? 1 : 0;
    }
    readValues = read;
    return 0;
}
