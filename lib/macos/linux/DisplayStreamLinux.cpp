/*
 * Simulates display streams: a pacing thread, or stepDisplayStreams() by hand, has the frame
 * source fill a surface and posts it with a status to the stream's queue, where the handler runs.
 * The state of a stream is shared by its handle, its pacing thread and its queued deliveries, so
 * it can outlive the handle. One registry, behind its own mutex, holds the live streams, the
 * script and the frame source. The registry mutex is taken before a stream's pacingMutex, and
 * neither is held during a capture or a handler call.
 */
#include "macos/DisplayStream.h"
#include "macos/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <thread>

namespace macos {

namespace {

// The display's own rate when a stream sets no minimum frame time.
constexpr double kDisplayRefreshSeconds = 1.0 / 60;

class SyntheticSource final : public IFrameSource {
public:
    bool capture(DisplayId display, std::uint64_t frameNumber, Surface& surface) override {
        for (std::size_t y = 0; y < surface.height(); ++y) {
            // Rows start bytesPerRow apart, which may exceed width * 4; the padding after the last
            // pixel is left as it was.
            auto* row = reinterpret_cast<std::uint32_t*>(surface.baseAddress() + y * surface.bytesPerRow());
            for (std::size_t x = 0; x < surface.width(); ++x) {
                row[x] = syntheticPixel(display, frameNumber, x, y);
            }
        }
        return true;
    }
};

class StreamCore;

// The mutex guards all the other fields. The stream pointers own nothing: a DisplayStream adds its
// core when built and takes it out before letting it go, so a listed pointer is valid while the
// mutex is held.
struct Registry {
    std::mutex mutex;
    std::vector<StreamCore*> streams;
    DisplayStreamScript script;
    std::shared_ptr<IFrameSource> source = std::make_shared<SyntheticSource>();
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Nanoseconds of the steady clock, so times never run backwards when the wall clock is set.
std::uint64_t displayTime() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Surfaces used again once every holder has let them go, as a display
// stream's own pool: a 1080p frame's 8 MB are neither allocated nor cleared
// again for each frame. A surface someone still holds is never reused.
class SurfacePool : public std::enable_shared_from_this<SurfacePool> {
public:
    std::shared_ptr<Surface> take(std::size_t width, std::size_t height, std::size_t bytesPerRow) {
        std::unique_ptr<Surface> surface;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_free.empty()) {
                surface = std::move(_free.back());
                _free.pop_back();
            }
        }
        // The free surface may have another layout, for example after the script changed the row
        // padding. It is then freed and replaced by a new one.
        if (!surface || surface->width() != width || surface->height() != height ||
            surface->bytesPerRow() != bytesPerRow) {
            surface = std::make_unique<Surface>(width, height, bytesPerRow);
        }
        // The deleter holds the pool weakly: a surface that outlives its stream is simply freed,
        // and surfaces do not keep the pool alive.
        std::weak_ptr<SurfacePool> pool = weak_from_this();
        return std::shared_ptr<Surface>(surface.release(), [pool](Surface* returned) {
            std::unique_ptr<Surface> owned(returned);
            if (auto alive = pool.lock()) {
                alive->giveBack(std::move(owned));
            }
        });
    }

private:
    void giveBack(std::unique_ptr<Surface> surface) {
        std::lock_guard<std::mutex> lock(_mutex);
        // A surface that is still locked, or a fourth spare one, is not kept and is freed when
        // this call returns.
        if (surface->locks() == 0 && _free.size() < kKept) {
            _free.push_back(std::move(surface));
        }
    }

    // One being captured, one delivered, one spare.
    static constexpr std::size_t kKept = 3;
    std::mutex _mutex;
    std::vector<std::unique_ptr<Surface>> _free;
};

// A stream's state, shared with its pacing thread and its queued
// deliveries.
class StreamCore : public std::enable_shared_from_this<StreamCore> {
public:
    StreamCore(DisplayId display, std::size_t width, std::size_t height, const DisplayStreamProperties& properties,
               DispatchQueue& queue, DisplayStreamHandler handler)
        : display(display),
          width(width),
          height(height),
          properties(properties),
          queue(queue),
          handler(std::move(handler)) {}

    // The next frame or scripted status. The display is read while the
    // frame before is still being delivered, as a display stream captures
    // ahead of its consumer, but a frame goes to the queue only once the
    // previous delivery has run; while one captured ahead still waits for
    // that, the tick is lost (a slow consumer loses frames). `evenIfPending`
    // (stepping by hand) posts at once.
    void deliverNext(bool evenIfPending) {
        if (!evenIfPending) {
            std::lock_guard<std::mutex> lock(deliveryMutex);
            if (ahead) {
                return;
            }
        }
        FrameStatus status = FrameStatus::FrameComplete;
        std::size_t padding = 0;
        std::shared_ptr<IFrameSource> source;
        {
            auto& shared = registry();
            std::lock_guard<std::mutex> lock(shared.mutex);
            auto scripted = shared.script.statuses.find(display);
            // Each call uses up one scripted status. Once the list is empty, or when the display
            // has none, frames are captured as usual.
            if (scripted != shared.script.statuses.end() && !scripted->second.empty()) {
                status = scripted->second.front();
                scripted->second.pop_front();
            }
            const auto pad = shared.script.rowPadding.find(display);
            padding = pad != shared.script.rowPadding.end() ? pad->second : 0;
            // The shared pointer is copied so that the capture below runs without the registry
            // lock and its source survives a setFrameSource() call meanwhile.
            source = shared.source;
        }
        std::shared_ptr<Surface> surface;
        if (status == FrameStatus::FrameComplete) {
            // Four bytes a pixel plus the scripted padding: a width of 100 with a padding of 16
            // gives rows of 416 bytes.
            surface = surfaces->take(width, height, width * 4 + padding);
            // A capture that yields nothing still uses up a frame number and is reported as idle
            // without a surface. A scripted status other than FrameComplete uses up none.
            if (!source->capture(display, frameNumber++, *surface)) {
                status = FrameStatus::FrameIdle;
                surface.reset();
            }
        }
        {
            // Looked at again because the capture ran without this lock: a delivery may have ended
            // or the stream may have stopped in the meantime.
            std::lock_guard<std::mutex> lock(deliveryMutex);
            if (!evenIfPending && closed) {
                return;  // captured as the stream stopped
            }
            if (!evenIfPending && delivering) {
                ahead = Ahead{status, std::move(surface)};
                return;
            }
            // Set before the block is queued, so the next tick already sees a delivery pending.
            delivering = true;
        }
        post(status, std::move(surface));
    }

    // Queues one delivery, which on ending posts the frame captured ahead, if there is one. The
    // block owns a reference to the core, so the handler stays valid even if the stream is
    // destroyed first. The handler runs without deliveryMutex, so pacing can capture ahead
    // meanwhile.
    void post(FrameStatus status, std::shared_ptr<Surface> surface) {
        queue.async([core = shared_from_this(), status, surface = std::move(surface)]() mutable {
            core->handler(status, displayTime(), surface);
            // Let go before the next delivery is posted, so the surface returns to the pool unless
            // the handler kept it.
            surface.reset();
            std::optional<Ahead> next;
            {
                std::lock_guard<std::mutex> lock(core->deliveryMutex);
                next = std::exchange(core->ahead, std::nullopt);
                // Stays true when a frame was waiting, so no tick can slip its own frame in before
                // that one is posted.
                core->delivering = next.has_value();
            }
            if (next) {
                core->post(next->status, std::move(next->surface));
            }
        });
    }

    void startPacing() {
        // The thread holds the stream's state: a stop from the thread itself
        // lets it go on its own.
        pacing = std::thread([this, self = shared_from_this()] {
            setCurrentThreadName("DisplayStream");
            const double seconds = properties.minimumFrameTime > 0 ? properties.minimumFrameTime
                                                                   : kDisplayRefreshSeconds;
            const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds));
            // Deadlines advance by whole intervals from the first one, so the time a capture takes
            // does not add up as drift.
            auto next = std::chrono::steady_clock::now() + interval;
            std::unique_lock<std::mutex> lock(pacingMutex);
            // The wait gives true once the stream is stopped, which ends the loop, and false when
            // the deadline passes, which makes a tick.
            while (!pacingCancelled.wait_until(lock, next, [this] { return !started; })) {
                // Released during the capture, so that a stop, even one made from inside the
                // capture, can take pacingMutex.
                lock.unlock();
                deliverNext(false);
                lock.lock();
                next += interval;
                const auto now = std::chrono::steady_clock::now();
                if (next < now) {
                    // Missed ticks are dropped, not made up in a burst. With an interval of 20 ms,
                    // a tick at 20 ms that takes until 70 ms would be due again at 40 ms; the next
                    // one is set to 90 ms instead.
                    next = now + interval;
                }
            }
        });
    }

    // Starts the stream; false when it runs already. Starts and stops come
    // from any thread, one at a time.
    bool begin(bool manualPacing) {
        // Held for the whole start, so no stop can join or detach the pacing thread while it is
        // being assigned.
        std::lock_guard<std::mutex> control(controlMutex);
        {
            std::lock_guard<std::mutex> lock(pacingMutex);
            if (started) {
                return false;
            }
            started = true;
        }
        {
            std::lock_guard<std::mutex> lock(deliveryMutex);
            // Cleared before pacing starts; otherwise the first frames after a restart would be
            // dropped as captured during a stop.
            closed = false;
        }
        if (!manualPacing) {
            startPacing();
        }
        return true;
    }

    // Stops the stream and returns once its pacing thread has ended (unless
    // the pacing thread stops it itself); whether it was started.
    bool end() {
        std::lock_guard<std::mutex> control(controlMutex);
        bool wasStarted = false;
        {
            std::lock_guard<std::mutex> lock(pacingMutex);
            wasStarted = started;
            started = false;
        }
        // The flag is changed under pacingMutex first, so a pacing thread about to wait cannot
        // miss the stop.
        pacingCancelled.notify_all();
        // There is no thread to end after manual pacing or a second stop. A thread cannot join
        // itself, so one that stops its own stream is detached and leaves its loop at the next
        // check.
        if (pacing.joinable()) {
            if (pacing.get_id() == std::this_thread::get_id()) {
                pacing.detach();
            } else {
                pacing.join();
            }
        }
        // Nothing captured ahead follows the stop.
        std::lock_guard<std::mutex> lock(deliveryMutex);
        closed = true;
        ahead.reset();
        return wasStarted;
    }

    const DisplayId display;
    const std::size_t width;
    const std::size_t height;
    const DisplayStreamProperties properties;
    // Held by reference: the queue must outlive the stream, which posts to it even while stopping.
    DispatchQueue& queue;
    const DisplayStreamHandler handler;

    std::mutex controlMutex;  // held by a start or a stop
    std::mutex pacingMutex;
    std::condition_variable pacingCancelled;
    bool started = false;  // under pacingMutex
    std::thread pacing;    // under controlMutex
    struct Ahead {
        FrameStatus status;
        std::shared_ptr<Surface> surface;
    };
    // Guards delivering, ahead and closed. At most one frame waits in ahead.
    std::mutex deliveryMutex;
    bool delivering = false;     // a delivery is queued or running
    std::optional<Ahead> ahead;  // captured, waiting for that delivery
    bool closed = false;         // stopped: nothing more is held ahead
    const std::shared_ptr<SurfacePool> surfaces = std::make_shared<SurfacePool>();
    std::uint64_t frameNumber = 0;
};

// The caller's handle. It registers the core for stepping and counting, and turns start and stop
// into the core's begin() and end().
class DisplayStream final : public IDisplayStream {
public:
    explicit DisplayStream(std::shared_ptr<StreamCore> core) : _core(std::move(core)) {
        auto& shared = registry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.streams.push_back(_core.get());
    }

    ~DisplayStream() override {
        // Ended before the registry is locked: the pacing thread takes that lock in deliverNext(),
        // so joining it with the lock held could wait forever. No Stopped status is posted here.
        _core->end();
        auto& shared = registry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.streams.erase(std::remove(shared.streams.begin(), shared.streams.end(), _core.get()),
                             shared.streams.end());
    }

    int start() override {
        bool manual = false;
        {
            auto& shared = registry();
            std::lock_guard<std::mutex> lock(shared.mutex);
            const auto result = shared.script.startResults.find(_core->display);
            // A scripted failure is returned before the core is touched, so the stream stays
            // stopped.
            if (result != shared.script.startResults.end() && result->second != 0) {
                return result->second;
            }
            manual = shared.script.manualPacing;
        }
        // Starting a running stream changes nothing and still returns 0.
        _core->begin(manual);
        return 0;
    }

    int stop() override {
        if (_core->end()) {
            // Posted after end(), so it follows the paced frames already queued. Stopping a stream
            // that was not started posts nothing.
            _core->post(FrameStatus::Stopped, nullptr);
        }
        return 0;
    }

private:
    std::shared_ptr<StreamCore> _core;
};

}  // namespace

Surface::Surface(std::size_t width, std::size_t height, std::size_t bytesPerRow)
    : _width(width), _height(height), _bytesPerRow(bytesPerRow) {
    constexpr std::size_t kPage = 4096;
    const std::size_t size = bytesPerRow * height;
    // aligned_alloc takes whole pages only.
    const std::size_t pages = std::max<std::size_t>((size + kPage - 1) / kPage, 1);
    _bytes.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, pages * kPage)));
    if (!_bytes) {
        throw std::bad_alloc();
    }
    std::memset(_bytes.get(), 0, size);
}

void Surface::FreeBytes::operator()(std::uint8_t* bytes) const { std::free(bytes); }

std::unique_ptr<IDisplayStream> createDisplayStream(DisplayId display, std::size_t width, std::size_t height,
                                                    std::uint32_t pixelFormat,
                                                    const DisplayStreamProperties& properties, DispatchQueue& queue,
                                                    DisplayStreamHandler handler) {
    std::vector<DisplayId> displays;
    // The order matters: activeDisplayList() fills the list that the search then reads. A failed
    // listing counts as an unknown display.
    if (pixelFormat != kPixelFormatBGRA || width == 0 || height == 0 || activeDisplayList(displays) != 0 ||
        std::find(displays.begin(), displays.end(), display) == displays.end()) {
        return nullptr;
    }
    {
        auto& shared = registry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.script.uncreatable.count(display) != 0) {
            return nullptr;
        }
    }
    return std::make_unique<DisplayStream>(
        std::make_shared<StreamCore>(display, width, height, properties, queue, std::move(handler)));
}

void setFrameSource(std::shared_ptr<IFrameSource> source) {
    auto& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Null brings back the synthetic source. Running streams change over at their next capture,
    // since they fetch the source for each frame.
    shared.source = source ? std::move(source) : std::make_shared<SyntheticSource>();
}

// Opaque pixel whose value follows from its arguments alone, so a frame can be checked without
// keeping a copy. Only blue changes with the frame. Display 1, frame 2, x 10, y 20 gives blue 12,
// green 20 + 40 = 60 and red 30 + 100 = 130: 0xff823c0c.
std::uint32_t syntheticPixel(DisplayId display, std::uint64_t frameNumber, std::size_t x, std::size_t y) {
    const std::uint32_t blue = static_cast<std::uint32_t>((x + frameNumber) & 0xff);
    const std::uint32_t green = static_cast<std::uint32_t>((y + display * 40) & 0xff);
    const std::uint32_t red = static_cast<std::uint32_t>((x * 3 + y * 5) & 0xff);
    return 0xff000000u | (red << 16) | (green << 8) | blue;
}

void setDisplayStreamScript(const DisplayStreamScript& script) {
    auto& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Replaces the whole script, including statuses not yet used up.
    shared.script = script;
}

void stepDisplayStreams() {
    std::vector<std::shared_ptr<StreamCore>> started;
    {
        auto& shared = registry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (auto* stream : shared.streams) {
            std::lock_guard<std::mutex> pacingLock(stream->pacingMutex);
            if (stream->started) {
                // Shared pointers keep the cores alive once the lock is released, which must
                // happen before deliverNext() takes the same lock.
                started.push_back(stream->shared_from_this());
            }
        }
    }
    for (const auto& stream : started) {
        stream->deliverNext(true);
    }
    // All deliveries are queued before the first wait. On return the handlers have run, except on
    // a queue this is called from, where drain() returns at once.
    for (const auto& stream : started) {
        stream->queue.drain();
    }
}

std::size_t displayStreamCount() {
    auto& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.streams.size();
}

std::size_t startedDisplayStreamCount() {
    std::size_t count = 0;
    auto& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (auto* stream : shared.streams) {
        // The flag belongs to pacingMutex, taken after the registry mutex as in
        // stepDisplayStreams().
        std::lock_guard<std::mutex> pacingLock(stream->pacingMutex);
        count += stream->started ? 1 : 0;
    }
    return count;
}

}  // namespace macos
