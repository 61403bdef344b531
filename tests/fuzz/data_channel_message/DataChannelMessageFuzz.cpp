// A data-channel text of the technician's console. The reader lets through
// only Base64 that the FlatBuffers verifier accepts as a message; every part
// of an accepted message that the program reads must then be safe to read.
// Each accepted message goes to the real input applier, with its terminal
// input server and keyboard host injecting into recording input devices, as
// the remote-control application hands it on: whatever its type and
// whichever of its tables are missing. A text never ends the process.
#include "rc/datachannel/DataChannelMessages.h"
#include "rc/input/UserInputApplier.h"

#include "fuzz/support/FuzzInput.h"
#include "inputlib/ZQXRuntime.h"
#include "inputlib/input/ZQXTerminalInputServer.h"
#include "inputlib/keyboard/ZQXKbHost.h"
#include "macos/RecordingInputDevices.h"

#include <memory>

namespace {

// Kept, so the reads are not left out.
volatile std::uint64_t readValues = 0;

struct RealApplier {
    RealApplier() {
        ZQXInit(L"Solvane Remote Support", L"Solvane", L"Solvane", 1, 0, 0, 0, false);
        applier = std::make_unique<rc::UserInputApplier>(
            nullptr,
            std::unique_ptr<IZQXTerminalInputServer>(
                IZQXTerminalInputServer::CreateInstance(IZQXKbHost::Create(devices), devices)),
            common::ILogger::create("UserInputApplier"));
        fuzzsupport::require(applier->init(rc::IUserInputApplier::OSType::Mac, rc::IUserInputApplier::OSType::Undetermined),
                             "the applier starts");
        applier->setScreenRect({0, 0, 1920, 1080});
    }
    ~RealApplier() {
        applier.reset();
        ZQXCleanup();
    }

    std::shared_ptr<macos::RecordingInputDevices> devices = std::make_shared<macos::RecordingInputDevices>();
    std::unique_ptr<rc::UserInputApplier> applier;
};

// One for the whole run: its threads serve every input.
RealApplier& realApplier() {
    static RealApplier applier;
    return applier;
}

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

    RealApplier& real = realApplier();
    real.applier->onDataChannelMessage(root);
    // What was posted is not needed; a long run must not keep it all.
    real.devices->clearPosted();
    return 0;
}
