// The IPC controller of "Attended" as other processes reach it: any process
// of the machine may put frames into its queue. The input is a run of
// frames, each one byte naming the sender (one of a few addresses), one byte
// of flags (synchronous, acknowledgement, to the listener), a payload length
// in two bytes (little-endian) and the payload, a connection command as JSON.
// Frames arrive a poll apart; then time runs on past every time-out and the
// controller stops. Messages reach the controller's client only from the
// role of a peer that connected, and nothing the peers send hangs or breaks
// the controller.
#include "interprocess/IIpcController.h"
#include "interprocess/RoleAddress.h"
#include "interprocess/datalink/Frame.h"

#include "common/logging/ILogger.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/interprocess/VirtualTimeIpc.h"

#include "fuzz/support/FuzzInput.h"

#include <array>
#include <set>

namespace {

using namespace std::chrono_literals;

constexpr std::array<const char*, 4> kSenders = {"AttendedUi", "AttendedUi-501", "Unattended", "Nobody"};
constexpr std::size_t kMostFrames = 64;

class Client : public interprocess::IIpcControllerClient {
public:
    void onIpcClientConnected(const std::string& address) override { connected.insert(address); }
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string&) override {
        bool fromAConnectedPeer = false;
        for (const auto& address : connected) {
            fromAConnectedPeer = fromAConnectedPeer || interprocess::isAddressOfRole(address, sender);
        }
        fuzzsupport::require(fromAConnectedPeer, "messages come only from the role of a connected peer");
    }

    std::set<std::string> connected;
};

struct Input {
    const std::uint8_t* at;
    std::size_t left;

    bool take(std::size_t count, const std::uint8_t*& bytes) {
        if (left < count) {
            return false;
        }
        bytes = at;
        at += count;
        left -= count;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::VirtualTimeIpc ipc;
    std::vector<std::unique_ptr<interprocess::IDataLink>> peers;
    for (const char* sender : kSenders) {
        peers.push_back(ipc.rawPeer(sender));
    }
    Client client;
    auto controller =
        interprocess::IIpcController::create("Attended", testsupport::VirtualTimeIpc::kPrefix, *ipc.scheduler,
                                             common::ILogger::create("IpcController"), ipc.clock, ipc.queues);
    controller->subscribe(&client);
    fuzzsupport::require(controller->start(), "the controller starts");

    Input input{data, size};
    const std::uint8_t* head = nullptr;
    std::int64_t id = 1000;
    for (std::size_t frame = 0; frame < kMostFrames && input.take(4, head); ++frame) {
        // A payload cut short by the end of the input is what is left.
        const std::size_t length = std::min(head[2] | (static_cast<std::size_t>(head[3]) << 8), input.left);
        const std::uint8_t* payload = nullptr;
        input.take(length, payload);
        interprocess::Frame sent{kSenders[head[0] % kSenders.size()],
                                 "Attended",
                                 (head[1] & 1) != 0,
                                 ++id,
                                 (head[1] & 4) != 0,
                                 (head[1] & 2) != 0,
                                 std::vector<std::uint8_t>(payload, payload + length)};
        ipc.queues->put(std::string(testsupport::VirtualTimeIpc::kPrefix) + "_Attended", interprocess::packFrame(sent));
        ipc.advance(100ms);
        // What the controller answers is read, so that no queue fills.
        for (auto& peer : peers) {
            while (testsupport::receiveFrame(*peer).ok) {
            }
        }
    }
    ipc.advance(20s);
    controller->unsubscribe(&client);
    controller->stop();
    return 0;
}
