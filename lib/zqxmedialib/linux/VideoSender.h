#pragma once

#include "FrameEncoder.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zqxmedialib {

// The frames' road from the provider to the console. The provider's thread
// only leaves its frame here; a thread of its own ("ZqxMediaVideo") encodes
// the newest one as soon as the console has acknowledged all but a few of
// those sent before, and hands it on in order. A frame that a newer one
// replaces before its turn is dropped: behind a slow console the picture
// stays live instead of falling behind, as with a real video sender.
//
// Each restart (a new call, a new request of the console) begins an epoch:
// its first frame carries the whole picture, and frames of an earlier epoch
// still on their way are no longer sent.
class VideoSender {
public:
    struct Frame {
        FrameEncoder::Encoded encoded;
        std::uint64_t sequence = 0;
        std::uint64_t epoch = 0;
    };

    // Frames sent and not yet acknowledged, at most: one the console works
    // on and one on its way keep it busy.
    static constexpr std::uint64_t kFramesInFlight = 2;

    // `send` is called on the encoder thread.
    explicit VideoSender(std::function<void(Frame)> send);
    ~VideoSender();
    VideoSender(const VideoSender&) = delete;
    VideoSender& operator=(const VideoSender&) = delete;

    // Ends the thread once the frame under way is handed on; a frame still
    // waiting is dropped.
    void stop();

    // From any thread. True when it replaced a frame that was waiting.
    bool offer(std::unique_ptr<IVideoFrame> frame);
    // Drops the frame waiting, if any.
    void clear();

    // Whether frames carry their pixels; each request restarts.
    void requestPixels(bool pixels);
    void restart();
    // The console has the frame of that sequence number and those before.
    void acknowledged(std::uint64_t sequence);
    std::uint64_t epoch() const;

private:
    void run();

    const std::function<void(Frame)> _send;
    FrameEncoder _encoder;  // on the thread only

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::unique_ptr<IVideoFrame> _waiting;
    bool _pixels = false;
    bool _fresh = true;
    bool _stopping = false;
    std::uint64_t _epoch = 0;
    std::uint64_t _taken = 0;         // sequence numbers given out
    std::uint64_t _acknowledged = 0;  // sequence numbers below it are done with
    std::thread _thread;
};

}  // namespace zqxmedialib
