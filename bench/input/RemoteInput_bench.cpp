// Remote input from the data channel's text to the posted event: the input
// applier and the terminal input server, beside a std::mutex and
// condition-variable queue that decodes the same texts and feeds the same
// kind of poster, in the same run. Bursts of moves at 1 kHz give the
// latency (p50, p99 of the moves that were posted: under load the server
// thins a run of moves to its last); all texts back to back the events per
// second. Our server posts a move once for each of the five button numbers,
// the reference once.
#include "common/util/Base64.h"
#include "inputlib/ZQXRuntime.h"
#include "inputlib/input/ZQXTerminalInputServer.h"
#include "inputlib/keyboard/ZQXKbHost.h"
#include "macos/InputEvents.h"
#include "rc/datachannel/DataChannelMessages.h"
#include "rc/input/UserInputApplier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace mouse = QuillonProtocol::RemoteControl::MouseEvents;

constexpr int kEvents = 4000;
constexpr int kBurst = 50;

// Moves to x = 0, 1, 2, ... on a rectangle as wide as there are moves.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kEvents; ++i) {
            flatbuffers::FlatBufferBuilder builder;
            const float x = static_cast<float>((2.0 * i + 1.0) / kEvents - 1.0);
            const auto event = mouse::CreateMouseEvent(builder, 0, mouse::CreateMousePosition(builder, x, 0.f), 0);
            QuillonProtocol::Channels::ConsoleToApplet::MessageBuilder message(builder);
            message.add_payload(event.Union());
            message.add_payload_type(static_cast<rc::datachannel::ConsoleType>(3));
            builder.Finish(message.Finish());
            made.push_back(common::util::base64Encode(builder.GetBufferPointer(), builder.GetSize()));
        }
        return made;
    }();
    return all;
}

// Notes the time each move (its first post, button number 0) arrives.
class TimingDevices final : public macos::IInputDevices {
public:
    TimingDevices() : arrived(kEvents) {}

    void post(const macos::InputEvent& event, macos::EventTapLocation) override {
        if (event.type != macos::kCGEventMouseMoved || event.button != 0) {
            return;
        }
        const auto index = static_cast<std::size_t>(event.location.x);
        std::lock_guard<std::mutex> lock(mutex);
        if (index < arrived.size()) {
            arrived[index] = Clock::now();
            last = index;
        }
        changed.notify_all();
    }
    std::unique_ptr<macos::IEventTap> createListenOnlyTap(std::uint64_t, TapCallback) override { return nullptr; }
    macos::CGPoint mouseLocation() const override { return {}; }
    double mainDisplayHeight() const override { return 1; }
    std::unique_ptr<macos::ILocalKeyboardWatch> watchLocalKeyboard(KeyValueCallback) override { return nullptr; }
    std::uint32_t currentKeyModifiers() const override { return 0; }
    macos::HidOpenResult openHidSystem() override { return {}; }
    bool postKeyboardEvent(std::uint16_t, bool) override { return true; }

    void waitForLast() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return last + 1 == arrived.size(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> arrived;
    std::size_t last = 0;
};

// The reference: the same decoding and mapping, a plain queue, one thread
// that posts.
class ReferenceQueue {
public:
    explicit ReferenceQueue(macos::IInputDevices& devices) : _devices(devices), _thread([this] { drain(); }) {}
    ~ReferenceQueue() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _ready.notify_one();
        _thread.join();
    }
    void onText(const std::string& text) {
        const auto message = rc::datachannel::ReceivedMessage::decode(text.c_str());
        const auto* event = static_cast<const mouse::MouseEvent*>(message.root()->payload());
        const auto place = rc::UserInputApplier::mapPosition({0, 0, kEvents, 1}, event->position()->x(),
                                                             event->position()->y());
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _queue.push_back(*place);
        }
        _ready.notify_one();
    }

private:
    void drain() {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            _ready.wait(lock, [&] { return _stop || !_queue.empty(); });
            if (_queue.empty()) {
                return;
            }
            const auto [x, y] = _queue.front();
            _queue.pop_front();
            lock.unlock();
            macos::InputEvent event;
            event.location = {static_cast<double>(x), static_cast<double>(y)};
            _devices.post(event, macos::EventTapLocation::Hid);
            lock.lock();
        }
    }

    macos::IInputDevices& _devices;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::pair<std::int32_t, std::int32_t>> _queue;
    bool _stop = false;
    std::thread _thread;
};

struct Figures {
    double eventsPerSecond = 0;
    double p50Microseconds = 0;
    double p99Microseconds = 0;
};

// Sends every text through `send`, in bursts at 1 kHz or back to back.
template <typename Send>
Figures measure(TimingDevices& devices, Send&& send, bool paced) {
    std::vector<Clock::time_point> sent(kEvents);
    const auto start = Clock::now();
    for (int i = 0; i < kEvents; ++i) {
        if (paced && i % kBurst == 0) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        }
        sent[static_cast<std::size_t>(i)] = Clock::now();
        send(texts()[static_cast<std::size_t>(i)]);
    }
    devices.waitForLast();
    Figures figures;
    std::vector<double> latencies;
    std::lock_guard<std::mutex> lock(devices.mutex);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (devices.arrived[i] != Clock::time_point{}) {
            latencies.push_back(std::chrono::duration<double, std::micro>(devices.arrived[i] - sent[i]).count());
        }
    }
    const double seconds = std::chrono::duration<double>(devices.arrived.back() - start).count();
    figures.eventsPerSecond = kEvents / seconds;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        figures.p50Microseconds = latencies[latencies.size() / 2];
        figures.p99Microseconds = latencies[latencies.size() * 99 / 100];
    }
    return figures;
}

void report(benchmark::State& state, const Figures& paced, const Figures& flat) {
    state.counters["events_per_s"] = flat.eventsPerSecond;
    state.counters["p50_us"] = paced.p50Microseconds;
    state.counters["p99_us"] = paced.p99Microseconds;
}

void Input_Applier(benchmark::State& state) {
    ZQXInit(L"Quillon", L"Quillon", L"Quillon", 1, 0, 0, 1, false);
    for (auto _ : state) {
        Figures figures[2];
        for (const bool paced : {true, false}) {
            auto devices = std::make_shared<TimingDevices>();
            rc::UserInputApplier applier(nullptr,
                                         std::unique_ptr<IZQXTerminalInputServer>(
                                             IZQXTerminalInputServer::CreateInstance(IZQXKbHost::Create(devices), devices)),
                                         nullptr);
            applier.init(rc::IUserInputApplier::OSType::Mac, rc::IUserInputApplier::OSType::Undetermined);
            applier.setScreenRect({0, 0, kEvents, 1});
            figures[paced ? 0 : 1] = measure(
                *devices,
                [&](const std::string& text) {
                    const auto message = rc::datachannel::ReceivedMessage::decode(text.c_str());
                    applier.onDataChannelMessage(message.root());
                },
                paced);
        }
        report(state, figures[0], figures[1]);
    }
    ZQXCleanup();
}

void Input_MutexConditionQueue(benchmark::State& state) {
    for (auto _ : state) {
        Figures figures[2];
        for (const bool paced : {true, false}) {
            TimingDevices devices;
            ReferenceQueue queue(devices);
            figures[paced ? 0 : 1] = measure(devices, [&](const std::string& text) { queue.onText(text); }, paced);
        }
        report(state, figures[0], figures[1]);
    }
}

}  // namespace

BENCHMARK(Input_Applier)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Input_MutexConditionQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
