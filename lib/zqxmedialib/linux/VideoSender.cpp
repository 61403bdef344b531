/*
 * Passes frames from any thread to one encoder thread through a single slot, guarded by one mutex
 * and signalled by one condition variable. Offering fills the slot; the encoder loop empties it
 * when the number of unacknowledged frames allows, then encodes and sends with the lock released,
 * so callers do not wait for that work. Restarts and acknowledgements change the counters the loop
 * waits on. Stopping ends the loop and joins the thread.
 */
#include "VideoSender.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace zqxmedialib {

VideoSender::VideoSender(std::function<void(Frame)> send) : _send(std::move(send)) {
    _thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ZqxMediaVideo");
        run();
    });
}

VideoSender::~VideoSender() { stop(); }

void VideoSender::stop() {
    std::unique_ptr<IVideoFrame> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        dropped = std::move(_waiting);
    }
    _changed.notify_all();
    // A stop made from inside the send callback runs on the encoder thread, which cannot join
    // itself.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
        _thread.join();
    }
}

bool VideoSender::offer(std::unique_ptr<IVideoFrame> frame) {
    std::unique_ptr<IVideoFrame> replaced;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping) {
            return false;
        }
        replaced = std::exchange(_waiting, std::move(frame));
    }
    _changed.notify_all();
    // Freed outside the lock: the encoder thread need not wait for it.
    return replaced != nullptr;
}

void VideoSender::clear() {
    // Declared before the lock, so the frame is freed after the mutex is released.
    std::unique_ptr<IVideoFrame> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    dropped = std::move(_waiting);
}

void VideoSender::requestPixels(bool pixels) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pixels = pixels;
    }
    restart();
}

void VideoSender::restart() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_epoch;
        _fresh = true;
        // Frames of the epoch before are not sent, so never acknowledged.
        _acknowledged = _taken;
    }
    _changed.notify_all();
}

void VideoSender::acknowledged(std::uint64_t sequence) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Keeps _acknowledged at or below _taken; otherwise the unsigned difference in run() would
        // wrap and hold frames back.
        if (sequence >= _taken) {
            return;  // not one of ours
        }
        _acknowledged = std::max(_acknowledged, sequence + 1);
    }
    _changed.notify_all();
}

std::uint64_t VideoSender::epoch() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _epoch;
}

void VideoSender::run() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
        // With 0 and 1 sent, 2 - 0 is not below 2; acknowledging 0 makes it 2 - 1 and frees a
        // place.
        _changed.wait(lock, [this] { return _stopping || (_waiting && _taken - _acknowledged < kFramesInFlight); });
        if (_stopping) {
            return;
        }
        std::unique_ptr<IVideoFrame> frame = std::move(_waiting);
        const bool pixels = _pixels;
        const bool fresh = std::exchange(_fresh, false);
        Frame out;
        out.sequence = _taken++;
        out.epoch = _epoch;
        lock.unlock();

        _encoder.encode(std::move(frame), pixels, fresh, out.encoded);
        if (pixels && !out.encoded.pixels) {
            // The console's picture lacks this frame's change.
            lock.lock();
            // The next frame is then encoded as fresh even without a restart.
            _fresh = true;
            lock.unlock();
        }
        _send(std::move(out));
        lock.lock();
    }
}

}  // namespace zqxmedialib
