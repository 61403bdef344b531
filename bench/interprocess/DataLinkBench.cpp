// One-way latency and frames per second of the data link between two
// processes, polled without the 100 ms pause of the layers above, next to a
// raw Boost message_queue read with its blocking receive, in the same run and
// with the same frame sizes.
//
// The receiver is a forked child. Latency: the sender stamps the monotonic
// clock into a frame, the receiver subtracts it from its own reading, then
// answers so the next frame goes out only after it (nothing waits in the
// queue). Frames per second: the sender keeps at most 90 frames unanswered
// (the receiver answers every tenth), so it never meets a full queue.
//
// The link's reader gives up the processor after an attempt that found
// nothing, as a polling caller does: back-to-back attempts would hold the
// queue's lock much of the time and put the sender to sleep on it, which no
// caller of the link does (the layers above pause between polls; the raw
// reference sleeps on Boost's condition instead of taking the lock).
//
// Fairness and steadiness: the sender and the receiver of both carriers run
// on the same two processors (the first two this process may use), so the
// scheduler cannot place the link's pair one way and the raw pair another;
// and each row measures link and raw in turns, several rounds (who goes
// first alternates), and prints the median of the rounds with their lowest
// and highest frames per second beside it, and the link's share of the raw
// figures. Whole runs still differ in speed (both carriers together, as the
// machine's other load comes and goes); the shares hold steadier.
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
#include <thread>
#include <vector>

#include <sched.h>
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
constexpr int kRounds = 5;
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
    // Polls as fast as a caller may: an attempt that found nothing gives
    // up the processor before the next, so the reader does not sit on the
    // queue's lock while the sender waits for it.
    Bytes take() {
        for (;;) {
            if (std::optional<interprocess::Frame> frame = _own->receive()) {
                return std::move(frame->payload);
            }
            std::this_thread::yield();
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

// The two processors the sender and the receiver run on; none when this
// process may use fewer than two.
struct Processors {
    int sender = -1;
    int receiver = -1;
};

Processors chooseProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    Processors chosen;
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        return chosen;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) {
            continue;
        }
        if (chosen.sender < 0) {
            chosen.sender = cpu;
        } else {
            chosen.receiver = cpu;
            return chosen;
        }
    }
    return Processors{};
}

void runOn(int cpu) {
    if (cpu < 0) {
        return;
    }
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    if (::sched_setaffinity(0, sizeof(only), &only) != 0) {
        std::perror("sched_setaffinity");
    }
}

Result measure(const std::function<std::unique_ptr<Carrier>()>& make, std::size_t payloadSize,
               const Processors& processors) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        runOn(processors.receiver);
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The rounds of one carrier at one size.
struct Rounds {
    std::vector<double> medianUs;
    std::vector<double> p99Us;
    std::vector<double> framesPerSecond;

    void add(const Result& result) {
        medianUs.push_back(result.medianUs);
        p99Us.push_back(result.p99Us);
        framesPerSecond.push_back(result.framesPerSecond);
    }
    double lowest() const { return *std::min_element(framesPerSecond.begin(), framesPerSecond.end()); }
    double highest() const { return *std::max_element(framesPerSecond.begin(), framesPerSecond.end()); }
};

}  // namespace

int main() {
    const std::string prefix = "bench" + common::util::generateNanoId(10, common::util::nanoIdAlphabet);
    // The largest payload the link carries between these two addresses.
    const std::size_t largest = kFrameLimit - RawCarrier::kOverhead;
    const struct {
        const char* label;
        std::size_t payload;
    } sizes[] = {{"100 B", 100}, {"4 KiB", 4096}, {"16 KiB*", largest}};

    const Processors processors = chooseProcessors();
    runOn(processors.sender);

    std::printf("data link (polled, yielding when empty) vs raw Boost message_queue (blocking receive), "
                "two processes\n");
    if (processors.sender >= 0) {
        std::printf("sender on processor %d, receiver on %d, for both\n", processors.sender, processors.receiver);
    } else {
        std::printf("processes not pinned (fewer than two processors)\n");
    }
    std::printf("one-way latency over %d frames, frames per second over %d frames; median of %d rounds, "
                "fr/s lowest-highest in brackets\n",
                kLatencyFrames, kThroughputFrames, kRounds);
    std::printf("%-8s %8s %8s %26s | %8s %8s %26s | %7s %7s\n", "payload", "link med", "link p99", "link fr/s",
                "raw med", "raw p99", "raw fr/s", "lat x", "fr/s x");
    for (const auto& size : sizes) {
        Rounds link;
        Rounds raw;
        const auto measureLink = [&] {
            link.add(measure([&] { return std::make_unique<LinkCarrier>(prefix); }, size.payload, processors));
        };
        const auto measureRaw = [&] {
            raw.add(measure([&] { return std::make_unique<RawCarrier>(prefix); }, size.payload, processors));
        };
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                measureLink();
                measureRaw();
            } else {
                measureRaw();
                measureLink();
            }
        }
        const double linkMedianUs = median(link.medianUs);
        const double rawMedianUs = median(raw.medianUs);
        const double linkFramesPerSecond = median(link.framesPerSecond);
        const double rawFramesPerSecond = median(raw.framesPerSecond);
        char linkSpread[64];
        char rawSpread[64];
        std::snprintf(linkSpread, sizeof(linkSpread), "%.0f [%.0f-%.0f]", linkFramesPerSecond, link.lowest(),
                      link.highest());
        std::snprintf(rawSpread, sizeof(rawSpread), "%.0f [%.0f-%.0f]", rawFramesPerSecond, raw.lowest(),
                      raw.highest());
        std::printf("%-8s %8.1f %8.1f %26s | %8.1f %8.1f %26s | %7.2f %7.2f\n", size.label, linkMedianUs,
                    median(link.p99Us), linkSpread, rawMedianUs, median(raw.p99Us), rawSpread,
                    linkMedianUs / rawMedianUs, linkFramesPerSecond / rawFramesPerSecond);
        std::fflush(stdout);
    }
    std::printf("med/p99 in us; lat x: link latency over raw; fr/s x: link frames per second over raw\n");
    std::printf("* %zu bytes: the largest payload that fits a frame of %zu bytes between these addresses\n",
                largest, kFrameLimit);

    for (const auto& name : {kSender, kReceiver, std::string("raw_r"), std::string("raw_s")}) {
        bip::message_queue::remove((prefix + "_" + name).c_str());
    }
    return 0;
}
