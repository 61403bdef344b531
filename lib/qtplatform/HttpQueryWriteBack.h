#pragma once

#include <cstdint>
#include <memory>

struct aiocb;

// Puts a download's bytes on the disk while it still runs. The finished file
// is synced before it is renamed into place; left to the end, that sync
// waits for everything written, so the network and the disk take turns.
// Here a sync of what has reached the file so far starts in the background
// each time the download has grown by a step since the last one started
// (one at a time), and the final sync finds little left to do.
class HttpQueryWriteBack {
public:
    explicit HttpQueryWriteBack(std::int64_t step);
    // Waits for a sync still running: the descriptor must outlive it.
    ~HttpQueryWriteBack();
    HttpQueryWriteBack(const HttpQueryWriteBack&) = delete;
    HttpQueryWriteBack& operator=(const HttpQueryWriteBack&) = delete;

    // The download has written `total` bytes to the descriptor.
    void written(int descriptor, std::int64_t total);
    // Waits for a sync still running; false when one of them failed. The
    // system tells a write-back error only once, so the final sync would
    // not see it.
    bool finish();

private:
    void collect(bool wait);

    const std::int64_t _step;
    // Held apart: the system's request block does not go inside a class.
    const std::unique_ptr<aiocb> _request;
    bool _running = false;
    bool _failed = false;
    std::int64_t _startedAt = 0;
};
