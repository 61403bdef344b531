// A message in the data link's queue, put there by any process that may
// write to it: the link of "Attended" takes it on its next poll, reads the
// frame and its payload as a connection command, and tells its client. A
// frame read whole must pack to bytes that read the same; the client
// hears at most one command per frame, and a synchronous request is echoed
// to its sender unchanged.
#include "interprocess/datalink/Frame.h"

#include "common/logging/ILogger.h"
#include "persistence/Json.h"
#include "support/interprocess/ReceivedFrame.h"
#include "support/interprocess/VirtualTimeIpc.h"

#include "fuzz/support/FuzzInput.h"

namespace {

using namespace std::chrono_literals;

class CountingClient : public interprocess::IAsynchronousDataLinkClient {
public:
    void onAsynchronousDataLinkMessageReceived(std::string, bool, interprocess::protocol::Root root) override {
        heard(root);
    }
    void onAsynchronousDataLinkSynchronousMessageReceived(std::string, bool,
                                                          interprocess::protocol::Root root) override {
        heard(root);
    }

    int heardCount = 0;

private:
    void heard(const interprocess::protocol::Root& root) {
        ++heardCount;
        std::string text;
        fuzzsupport::require(persistence::json_serialize(root, text), "a command heard can be written");
    }
};

// The link under test and its peer, made once: a poll is a task on virtual
// time, so one input costs one poll.
struct Link {
    Link() { link->subscribe(&client); }

    testsupport::VirtualTimeIpc ipc;
    std::shared_ptr<interprocess::IAsynchronousDataLink> link = ipc.link("Attended");
    std::unique_ptr<interprocess::IDataLink> peer = ipc.rawPeer("AttendedUi");
    CountingClient client;
};

bool sameFrame(const interprocess::Frame& a, const interprocess::Frame& b) {
    return a.from == b.from && a.to == b.to && a.sync == b.sync && a.id == b.id && a.toListener == b.toListener &&
           a.ack == b.ack && a.payload == b.payload;
}

void checkFrame(const std::vector<std::uint8_t>& bytes) {
    static const auto logger = common::ILogger::create("DataLink");
    const interprocess::UnpackedFrame unpacked = interprocess::unpackFrame(bytes.data(), bytes.size(), *logger);
    if (!unpacked.hasFields || unpacked.frame.payload.empty()) {
        return;
    }
    // A payload that reads means every field before it read in full (a flag
    // byte other than 0 reads as true, and packs as 1).
    const std::vector<std::uint8_t> packed = interprocess::packFrame(unpacked.frame);
    fuzzsupport::require(packed.size() <= bytes.size(), "a frame read whole is no longer than its bytes");
    const interprocess::UnpackedFrame again = interprocess::unpackFrame(packed.data(), packed.size(), *logger);
    fuzzsupport::require(again.hasFields && sameFrame(again.frame, unpacked.frame),
                         "a frame read whole packs to bytes that read the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Link link;
    const std::vector<std::uint8_t> bytes(data, data + size);
    checkFrame(bytes);

    if (!link.ipc.queues->put(std::string(testsupport::VirtualTimeIpc::kPrefix) + "_Attended", bytes)) {
        return 0;
    }
    const int heardBefore = link.client.heardCount;
    link.ipc.advance(100ms);
    fuzzsupport::require(
        link.ipc.queues->messages(std::string(testsupport::VirtualTimeIpc::kPrefix) + "_Attended").empty(),
        "the poll takes the frame off the queue");
    const int heard = link.client.heardCount - heardBefore;
    fuzzsupport::require(heard <= 1, "a frame carries at most one command");

    const testsupport::ReceivedFrame echo = testsupport::receiveFrame(*link.peer);
    if (echo.ok) {
        const interprocess::UnpackedFrame request =
            interprocess::unpackFrame(bytes.data(), bytes.size(), *common::ILogger::create("DataLink"));
        fuzzsupport::require(
            heard == 1 && request.frame.sync && !request.frame.ack && echo.sync && echo.ack &&
                echo.id == request.frame.id &&
                echo.payload == std::string(request.frame.payload.begin(), request.frame.payload.end()),
            "only a synchronous request is echoed, unchanged, to its sender");
        fuzzsupport::require(!testsupport::receiveFrame(*link.peer).ok, "a request is echoed once");
    }
    return 0;
}
