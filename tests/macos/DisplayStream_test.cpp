// The display streams of the stand-in: synthetic frames with a counter on the
// stream's queue, padded rows, scripted statuses and start failures, the
// stop, and the pacing at the minimum frame time.
#include "macos/DisplayStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using macos::FrameStatus;

// One call of a stream's handler as the tests look at it later. The surface is held here, and it
// is null for a status that carries no picture.
struct Delivery {
    FrameStatus status;
    std::shared_ptr<macos::Surface> surface;
    bool onQueue;
};

// Sets up a single display with id 7, 8 by 4 pixels, and a queue whose deliveries are collected
// under a mutex. A test adjusts script, calls make, and in manual pacing produces each frame with
// stepDisplayStreams before reading the result through delivered.
class DisplayStreams : public testing::Test {
protected:
    DisplayStreams() {
        macos::DisplayConfiguration configuration;
        configuration.displays = {macos::Display{7, {0, 0, 8, 4}, 0, 0, 0}};
        configuration.mainDisplay = 7;
        macos::setDisplayConfiguration(configuration);
        script.manualPacing = true;
    }
    // The script and the displays are process-wide, so both are put back for the tests that
    // follow.
    ~DisplayStreams() override {
        macos::setDisplayStreamScript({});
        macos::setDisplayConfiguration(before);
    }

    std::unique_ptr<macos::IDisplayStream> make(double minimumFrameTime = 0) {
        // The script is installed at this point, so a test must change it before calling make; a
        // later edit of the member has no effect until it is set again.
        macos::setDisplayStreamScript(script);
        macos::DisplayStreamProperties properties;
        properties.minimumFrameTime = minimumFrameTime;
        // The handler runs on the queue while the test runs on its own thread, hence the lock
        // around deliveries.
        return macos::createDisplayStream(7, 8, 4, macos::kPixelFormatBGRA, properties, queue,
                                          [this](FrameStatus status, std::uint64_t,
                                                 const std::shared_ptr<macos::Surface>& surface) {
                                              std::lock_guard<std::mutex> lock(mutex);
                                              deliveries.push_back(Delivery{status, surface, queue.isCurrent()});
                                          });
    }
    std::vector<Delivery> delivered() {
        // Drained before the lock is taken: the handlers need the same mutex, so draining while
        // holding it would never end. The result is a copy, and it holds on to the surfaces too.
        queue.drain();
        std::lock_guard<std::mutex> lock(mutex);
        return deliveries;
    }

    // Initialized before the constructor's body replaces the configuration, so it holds the one to
    // restore.
    const macos::DisplayConfiguration before = macos::displayConfiguration();
    macos::DisplayStreamScript script;
    macos::DispatchQueue queue{"com.kelvoro.quillon"};
    std::mutex mutex;
    std::vector<Delivery> deliveries;
};

TEST_F(DisplayStreams, DeliverSyntheticFramesWithACounterOnTheirQueue) {
    auto stream = make();
    ASSERT_NE(stream, nullptr);
    macos::stepDisplayStreams();
    EXPECT_TRUE(delivered().empty()) << "not before it starts";
    ASSERT_EQ(stream->start(), 0);
    macos::stepDisplayStreams();
    macos::stepDisplayStreams();
    const auto frames = delivered();
    ASSERT_EQ(frames.size(), 2u);
    // Frames count from 0 at the start, and the step made before it has not used up a number.
    for (std::uint64_t n = 0; n < 2; ++n) {
        EXPECT_EQ(frames[n].status, FrameStatus::FrameComplete);
        EXPECT_TRUE(frames[n].onQueue);
        const auto& surface = *frames[n].surface;
        ASSERT_EQ(surface.width(), 8u);
        ASSERT_EQ(surface.height(), 4u);
        EXPECT_EQ(surface.bytesPerRow(), 32u);
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                std::uint32_t pixel = 0;
                // Rows are found through bytesPerRow, not the width, because they may be padded.
                // The memcpy reads the pixel without relying on the type or alignment of the
                // bytes.
                std::memcpy(&pixel, surface.baseAddress() + y * surface.bytesPerRow() + x * 4, 4);
                EXPECT_EQ(pixel, macos::syntheticPixel(7, n, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_NE(macos::syntheticPixel(7, 0, 3, 2), macos::syntheticPixel(7, 1, 3, 2)) << "the counter moves it";
    EXPECT_EQ(macos::syntheticPixel(7, 0, 3, 2) >> 24, 0xffu) << "opaque";
}

TEST_F(DisplayStreams, RowsCanBePaddedAndStatusesScripted) {
    script.rowPadding[7] = 12;
    // Two statuses for three steps: once the list is used up, the third frame is an ordinary
    // complete one.
    script.statuses[7] = {FrameStatus::FrameIdle, FrameStatus::FrameBlank};
    auto stream = make();
    ASSERT_EQ(stream->start(), 0);
    for (int i = 0; i < 3; ++i) {
        macos::stepDisplayStreams();
    }
    const auto frames = delivered();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].status, FrameStatus::FrameIdle);
    EXPECT_EQ(frames[0].surface, nullptr);
    EXPECT_EQ(frames[1].status, FrameStatus::FrameBlank);
    ASSERT_EQ(frames[2].status, FrameStatus::FrameComplete);
    // 8 pixels of 4 bytes are 32, and 12 bytes of padding make 44.
    EXPECT_EQ(frames[2].surface->bytesPerRow(), 44u);
}

TEST_F(DisplayStreams, StartFailuresAndStreamsThatCannotBeMade) {
    script.startResults[7] = 1001;
    auto failing = make();
    EXPECT_EQ(failing->start(), 1001);
    EXPECT_EQ(macos::startedDisplayStreamCount(), 0u);
    failing.reset();

    // A fresh script also drops the start failure, so only the entry set next can make the stream
    // fail.
    script = macos::DisplayStreamScript();
    script.uncreatable.insert(7);
    EXPECT_EQ(make(), nullptr);
    script.uncreatable.clear();
    // Installed by hand because the calls below go to createDisplayStream directly and not through
    // make.
    macos::setDisplayStreamScript(script);
    macos::DisplayStreamProperties properties;
    const auto ignore = [](FrameStatus, std::uint64_t, const std::shared_ptr<macos::Surface>&) {};
    EXPECT_EQ(macos::createDisplayStream(8, 8, 4, macos::kPixelFormatBGRA, properties, queue, ignore), nullptr)
        << "an unknown display";
    EXPECT_EQ(macos::createDisplayStream(7, 8, 4, 0x34323076, properties, queue, ignore), nullptr)
        << "another pixel format";
}

TEST_F(DisplayStreams, StopDeliversStoppedOnceAndReleaseEndsTheStream) {
    auto stream = make();
    ASSERT_EQ(stream->start(), 0);
    EXPECT_EQ(macos::displayStreamCount(), 1u);
    EXPECT_EQ(macos::startedDisplayStreamCount(), 1u);
    stream->stop();
    stream->stop();
    // A stopped stream takes no part in the step, so the single delivery is the Stopped of the
    // first stop; the second stop adds nothing.
    macos::stepDisplayStreams();
    const auto frames = delivered();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].status, FrameStatus::Stopped);
    EXPECT_EQ(stream->start(), 0) << "a stopped stream starts again";
    // Released while started, which must take it off the list just as after a stop.
    stream.reset();
    EXPECT_EQ(macos::displayStreamCount(), 0u);
}

// A pause on the main thread and a lost sink on the media library's thread
// stop the same stream at once; a delivery may stop its own stream.
TEST_F(DisplayStreams, StopsComeFromAnyThreadAndTwoAtOnce) {
    script.manualPacing = false;
    // A frame about every 2 ms, so deliveries are under way while the stops arrive.
    auto stream = make(1.0 / 500);
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(stream->start(), 0);
        std::atomic<int> ready{0};
        const auto stop = [&] {
            // Each thread reports itself and spins until both have, so the two stops begin as
            // nearly together as possible.
            ++ready;
            while (ready.load() < 2) {
            }
            stream->stop();
        };
        std::thread first(stop);
        std::thread second(stop);
        first.join();
        second.join();
        // Asserted after both joins, because leaving the test with a joinable thread would
        // terminate the program.
        ASSERT_EQ(macos::startedDisplayStreamCount(), 0u);
    }
    std::size_t stops = 0;
    for (const auto& delivery : delivered()) {
        // Frames arrive in between and vary in number, so only the Stopped deliveries are counted:
        // 50 rounds with two stops each must give 50, not 100.
        stops += delivery.status == FrameStatus::Stopped ? 1 : 0;
    }
    EXPECT_EQ(stops, static_cast<std::size_t>(kRounds)) << "one Stopped for each stop of a started stream";
    stream.reset();

    // The handler needs the stream, which exists only after createDisplayStream has returned. The
    // pointer is therefore filled in afterwards, and before start, so the first delivery already
    // finds it.
    std::atomic<macos::IDisplayStream*> self{nullptr};
    std::atomic<int> frames{0};
    macos::DisplayStreamProperties properties;
    properties.minimumFrameTime = 1.0 / 500;
    auto stopsItself = macos::createDisplayStream(
        7, 8, 4, macos::kPixelFormatBGRA, properties, queue,
        [&](FrameStatus status, std::uint64_t, const std::shared_ptr<macos::Surface>&) {
            // The counter passes 3 just once, so a further frame does not call stop again.
            if (status == FrameStatus::FrameComplete && ++frames == 3) {
                self.load()->stop();
            }
        });
    self = stopsItself.get();
    ASSERT_EQ(stopsItself->start(), 0);
    // The limit turns a stream that does not stop into a failed expectation instead of an endless
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (macos::startedDisplayStreamCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(macos::startedDisplayStreamCount(), 0u);
    // The delivery's stop has returned before the stream goes.
    queue.drain();
    stopsItself.reset();
}

TEST_F(DisplayStreams, PacedAtTheMinimumFrameTimeAndASlowConsumerLosesFrames) {
    script.manualPacing = false;
    auto stream = make(1.0 / 30);
    ASSERT_EQ(stream->start(), 0);
    std::this_thread::sleep_for(1s);
    stream->stop();
    const auto count = delivered().size();
    // One second at 30 frames a second gives about 30, and the Stopped delivery is counted as
    // well. The bounds leave room for an uneven scheduler.
    EXPECT_GE(count, 24u);
    EXPECT_LE(count, 36u);

    std::atomic<int> slow{0};
    macos::DisplayStreamProperties properties;
    properties.minimumFrameTime = 1.0 / 100;
    // A tick comes every 10 ms but each delivery takes 100 ms, so about 10 fit into the second. If
    // frames were queued up, about 100 would be handled by the end of the drain.
    auto busy = macos::createDisplayStream(7, 8, 4, macos::kPixelFormatBGRA, properties, queue,
                                           [&slow](FrameStatus status, std::uint64_t,
                                                   const std::shared_ptr<macos::Surface>&) {
                                               if (status == FrameStatus::FrameComplete) {
                                                   ++slow;
                                                   std::this_thread::sleep_for(100ms);
                                               }
                                           });
    ASSERT_EQ(busy->start(), 0);
    std::this_thread::sleep_for(1s);
    busy.reset();
    // Waits for deliveries still on the queue, which write to slow, before it is read and goes out
    // of scope.
    queue.drain();
    EXPECT_LE(slow.load(), 12) << "frames are dropped, not queued up";
}

}  // namespace

namespace {

// Stamps each frame's number into its first pixel and counts the reads.
class CountingSource final : public macos::IFrameSource {
public:
    bool capture(macos::DisplayId, std::uint64_t frameNumber, macos::Surface& surface) override {
        const auto stamp = static_cast<std::uint32_t>(frameNumber);
        std::memcpy(surface.baseAddress(), &stamp, sizeof stamp);
        ++reads;
        return true;
    }
    // Atomic because the test polls it while frames may be captured on another thread.
    std::atomic<int> reads{0};
};

std::uint32_t stampOf(const macos::Surface& surface) {
    std::uint32_t stamp = 0;
    std::memcpy(&stamp, surface.baseAddress(), sizeof stamp);
    return stamp;
}

}  // namespace

// Surfaces come from the stream's own pool, each starting on a page: one a
// consumer still holds is never written again, one let go is used again.
TEST_F(DisplayStreams, ASurfaceIsUsedAgainOnlyOnceNobodyHoldsIt) {
    auto source = std::make_shared<CountingSource>();
    // The source is process-wide; it is set back to null at the end, after the stream has been
    // released.
    macos::setFrameSource(source);
    auto stream = make();
    ASSERT_EQ(stream->start(), 0);
    for (int i = 0; i < 4; ++i) {
        macos::stepDisplayStreams();
    }
    // Plain addresses, which keep nothing alive. After the list is cleared they serve for
    // comparison only and are not followed.
    std::vector<const macos::Surface*> held;
    for (const auto& delivery : delivered()) {
        ASSERT_NE(delivery.surface, nullptr);
        // The number of surfaces seen so far is also the number of the frame expected next. Had
        // the pool written to a held surface again, an early one would carry a later stamp.
        EXPECT_EQ(stampOf(*delivery.surface), held.size()) << "overwritten while held";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(delivery.surface->baseAddress()) % 4096, 0u) << "on a page";
        held.push_back(delivery.surface.get());
    }
    ASSERT_EQ(held.size(), 4u);
    {
        // The block ends the lock before delivered takes the same mutex again. Clearing the list
        // drops the last references the test has to the four surfaces.
        std::lock_guard<std::mutex> lock(mutex);
        deliveries.clear();
    }
    macos::stepDisplayStreams();
    const auto again = delivered();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(std::find(held.begin(), held.end(), again[0].surface.get()), held.end()) << "a surface let go";
    // Frames 0 to 3 came before, so the fifth carries 4: the surface is an old one, its content is
    // new.
    EXPECT_EQ(stampOf(*again[0].surface), 4u);
    stream.reset();
    macos::setFrameSource(nullptr);
}

// While a delivery runs the next frame is read, but one only: it goes to
// the queue after that delivery, in order, and nothing follows Stopped.
TEST_F(DisplayStreams, OneFrameIsReadAheadOfASlowDeliveryAndFollowsIt) {
    auto source = std::make_shared<CountingSource>();
    macos::setFrameSource(source);
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    // Signed and 64 bits wide, so -1 cannot coincide with a 32-bit stamp.
    std::vector<std::int64_t> order;  // frame stamps, -1 for Stopped; on the queue
    macos::DisplayStreamProperties properties;
    properties.minimumFrameTime = 1.0 / 500;
    auto stream = macos::createDisplayStream(
        7, 8, 4, macos::kPixelFormatBGRA, properties, queue,
        [&](FrameStatus status, std::uint64_t, const std::shared_ptr<macos::Surface>& surface) {
            // Handled before the gate, and a Stopped delivery carries no frame to stamp.
            if (status == FrameStatus::Stopped) {
                order.push_back(-1);
                return;
            }
            if (status != FrameStatus::FrameComplete) {
                return;
            }
            order.push_back(stampOf(*surface));
            std::unique_lock<std::mutex> lock(gateMutex);
            // The first frame holds up the queue here until the test opens the gate. Later frames
            // find it open and pass straight through.
            gateChanged.wait(lock, [&] { return open; });
        });
    ASSERT_EQ(stream->start(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for the second read, which happens although the first delivery has not returned.
    while (source->reads.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(source->reads.load(), 2) << "the first frame delivered, the second read meanwhile";
    // Fifty ticks more while the first delivery still runs: they are lost.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source->reads.load(), 2);
    {
        // Changed under the mutex, so the handler cannot miss it between testing the condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    // Uses the same deadline as the first wait, so both together are limited to 10 seconds.
    while (source->reads.load() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    stream->stop();
    // After the drain no handler is left to add to order, and it can be read here without a lock.
    queue.drain();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1) << "the frame read ahead comes next";
    EXPECT_EQ(order.back(), -1);
    EXPECT_EQ(std::count(order.begin(), order.end(), -1), 1);
    // The last entry is left out, since the -1 of Stopped would break the rising order.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 1)) << "in the order read";
    stream.reset();
    macos::setFrameSource(nullptr);
}
