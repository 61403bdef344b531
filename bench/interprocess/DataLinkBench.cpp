// One-way latency and frames per second of the data link between two
// processes, read in a tight loop (no 100 ms poll), next to a raw Boost
// message_queue read with its blocking receive, in the same run and with
// the same frame sizes.
//
// The receiver is a forked child. Latency: the sender stamps the monotonic
// clock into a frame, the receiver subtracts it from its own reading, then
// answers so the next frame goes out only after it (nothing waits in the
// queue). Frames per second: the sender keeps at most 90 frames unanswered
// (the receiver answers every tenth), so it never meets a full queue.
#include "common/logging/Logger.h"
#include "common/util/Identifiers.h"
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IDataLink.h"

#include <boost/interprocess/ipc/message_queue.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bip = boost::interprocess;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kQueueFrames = 100;
constexpr std::size_t kFrameLimit = 16384;
constexpr int kLatencyFrames = 3000;
constexpr int kWarmUp = 300;
constexpr int kThroughputFrames = 30000;
constexpr int kWindow = 90;
constexpr int kAnswerEvery = 10;
const std::string kSender = "BenchSender";
const std::string kReceiver = "BenchRecv";

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void putStamp(Bytes& payload, std::int64_t value) { std::memcpy(payload.data(), &value, sizeof(value)); }
std::int64_t stampOf(const std::uint8_t* data) {
    std::int64_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

// Both ends of one way of carrying frames: the data link, or raw queues.
class Carrier {
public:
    virtual ~Carrier() = default;
    // Each side opens its own end (in its own process).
    virtual void openSender() = 0;
    virtual void openReceiver() = 0;
    virtual void send(const Bytes& payload) = 0;     // until it is in
    virtual Bytes receive() = 0;                     // until one comes
    virtual void answer(const Bytes& payload) = 0;   // receiver to sender
    virtual Bytes awaitAnswer() = 0;                 // sender side
};

class LinkCarrier final : public Carrier {
public:
    explicit LinkCarrier(std::string prefix) : _prefix(std::move(prefix)) {}

    void openSender() override { _own = open(kSender); }
    void openReceiver() override { _own = open(kReceiver); }
    void send(const Bytes& payload) override {
        while (!_own->send(kReceiver, payload, interprocess::FrameOptions().quiet())) {
        }
    }
    Bytes receive() override { return take(); }
    void answer(const Bytes& payload) override {
        while (!_own->send(kSender, payload, interprocess::FrameOptions().quiet())) {
        }
    }
    Bytes awaitAnswer() override { return take(); }

private:
    std::unique_ptr<interprocess::IDataLink> open(const std::string& name) {
        auto link = interprocess::IDataLink::create(_prefix, name);
        link->init(kQueueFrames, kFrameLimit);
        return link;
    }
    // The tight loop: one non-blocking attempt after another.
    Bytes take() {
        for (;;) {
            if (std::optional<interprocess::Frame> frame = _own->receive()) {
                return std::move(frame->payload);
            }
        }
    }

    std::string _prefix;
    std::unique_ptr<interprocess::IDataLink> _own;
};

// Raw queues with blocking calls, each end opened once; messages as large
// as the link's frames.
class RawCarrier final : public Carrier {
public:
    explicit RawCarrier(std::string prefix) : _prefix(std::move(prefix)) {}

    void openSender() override { openBoth(); }
    void openReceiver() override { openBoth(); }
    void send(const Bytes& payload) override { put(*_toReceiver, payload); }
    Bytes receive() override { return take(*_toReceiver); }
    void answer(const Bytes& payload) override { put(*_toSender, payload); }
    Bytes awaitAnswer() override { return take(*_toSender); }

    // What the link adds to a payload between these two addresses.
    static constexpr std::size_t kOverhead = interprocess::kFrameOverhead + 11 + 9;

private:
    void openBoth() {
        bip::permissions permissions;
        permissions.set_permissions(0666);
        _toReceiver = std::make_unique<bip::message_queue>(bip::open_or_create, (_prefix + "_raw_r").c_str(),
                                                           kQueueFrames, kFrameLimit, permissions);
        _toSender = std::make_unique<bip::message_queue>(bip::open_or_create, (_prefix + "_raw_s").c_str(),
                                                         kQueueFrames, kFrameLimit, permissions);
    }
    // A message of the link's frame size, the payload in front.
    void put(bip::message_queue& queue, const Bytes& payload) {
        _message.assign(payload.begin(), payload.end());
        _message.resize(payload.size() + kOverhead);
        queue.send(_message.data(), _message.size(), 0);
    }
    Bytes take(bip::message_queue& queue) {
        Bytes buffer(kFrameLimit);
        bip::message_queue::size_type size = 0;
        unsigned int priority = 0;
        queue.receive(buffer.data(), buffer.size(), size, priority);
        buffer.resize(size);
        return buffer;
    }

    std::string _prefix;
    std::unique_ptr<bip::message_queue> _toReceiver;
    std::unique_ptr<bip::message_queue> _toSender;
    Bytes _message;
};

struct Result {
    double medianUs = 0;
    double p99Us = 0;
    double framesPerSecond = 0;
};

// The receiver's side of one measurement, in the child.
void receiverSide(Carrier& carrier, int resultPipe) {
    common::Logger::init("DataLinkBench", common::ILogger::Level::None);
    carrier.openReceiver();
    char ready = 'r';
    (void)!::write(resultPipe, &ready, 1);

    std::vector<double> oneWay;
    oneWay.reserve(kLatencyFrames);
    const Bytes small(8, 0);
    for (int i = 0; i < kWarmUp + kLatencyFrames; ++i) {
        const Bytes frame = carrier.receive();
        const std::int64_t arrived = nowNs();
        if (i >= kWarmUp) {
            oneWay.push_back(static_cast<double>(arrived - stampOf(frame.data())) / 1000.0);
        }
        carrier.answer(small);
    }
    const std::int64_t start = nowNs();
    for (int i = 0; i < kThroughputFrames; ++i) {
        carrier.receive();
        if ((i + 1) % kAnswerEvery == 0) {
            carrier.answer(small);
        }
    }
    Result result;
    result.framesPerSecond = kThroughputFrames / (static_cast<double>(nowNs() - start) / 1e9);
    std::sort(oneWay.begin(), oneWay.end());
    result.medianUs = oneWay[oneWay.size() / 2];
    result.p99Us = oneWay[oneWay.size() * 99 / 100];
    (void)!::write(resultPipe, &result, sizeof(result));
    common::Logger::stop();
}

void senderSide(Carrier& carrier, std::size_t payloadSize) {
    carrier.openSender();
    Bytes payload(payloadSize, 'x');
    for (int i = 0; i < kWarmUp + kLatencyFrames; ++i) {
        putStamp(payload, nowNs());
        carrier.send(payload);
        carrier.awaitAnswer();
    }
    int unanswered = 0;
    for (int i = 0; i < kThroughputFrames; ++i) {
        if (unanswered >= kWindow) {
            carrier.awaitAnswer();
            unanswered -= kAnswerEvery;
        }
        carrier.send(payload);
        ++unanswered;
    }
    while (unanswered >= kAnswerEvery) {
        carrier.awaitAnswer();
        unanswered -= kAnswerEvery;
    }
}

Result measure(const std::function<std::unique_ptr<Carrier>()>& make, std::size_t payloadSize) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        auto carrier = make();
        receiverSide(*carrier, pipeEnds[1]);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char ready = 0;
    (void)!::read(pipeEnds[0], &ready, 1);
    {
        auto carrier = make();
        senderSide(*carrier, payloadSize);
    }
    Result result;
    (void)!::read(pipeEnds[0], &result, sizeof(result));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

}  // namespace

int main() {
    const std::string prefix = "bench" + common::util::generateNanoId(10, common::util::nanoIdAlphabet);
    // The largest payload the link carries between these two addresses.
    const std::size_t largest = kFrameLimit - RawCarrier::kOverhead;
    const struct {
        const char* label;
        std::size_t payload;
    } sizes[] = {{"100 B", 100}, {"4 KiB", 4096}, {"16 KiB*", largest}};

    std::printf("data link (tight receive loop) vs raw Boost message_queue (blocking receive), two processes\n");
    std::printf("one-way latency over %d frames, frames per second over %d frames\n", kLatencyFrames,
                kThroughputFrames);
    std::printf("%-9s %12s %12s %12s | %12s %12s %12s\n", "payload", "link med us", "link p99 us", "link fr/s",
                "raw med us", "raw p99 us", "raw fr/s");
    for (const auto& size : sizes) {
        const Result link = measure([&] { return std::make_unique<LinkCarrier>(prefix); }, size.payload);
        const Result raw = measure([&] { return std::make_unique<RawCarrier>(prefix); }, size.payload);
        std::printf("%-9s %12.1f %12.1f %12.0f | %12.1f %12.1f %12.0f\n", size.label, link.medianUs, link.p99Us,
                    link.framesPerSecond, raw.medianUs, raw.p99Us, raw.framesPerSecond);
        std::fflush(stdout);
    }
    std::printf("* %zu bytes: the largest payload that fits a frame of %zu bytes between these addresses\n",
                largest, kFrameLimit);

    for (const auto& name : {kSender, kReceiver, std::string("raw_r"), std::string("raw_s")}) {
        bip::message_queue::remove((prefix + "_" + name).c_str());
    }
    return 0;
}
