/*
 * Runs blocks one at a time, in the order they were queued, on a worker thread that lives as long
 * as the queue. Callers append under the mutex and signal; the worker takes one block, releases
 * the mutex while it runs, then looks again. Ending the queue still runs what was already queued.
 */
#include "macos/DispatchQueue.h"

#include "macos/ThreadName.h"

namespace macos {

DispatchQueue::DispatchQueue(std::string label) : _label(std::move(label)) {
    _worker = std::thread([this] { run(); });
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ending = true;
    }
    _changed.notify_all();
    if (isCurrent()) {
        _worker.detach();
    } else {
        _worker.join();
    }
}

void DispatchQueue::async(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _blocks.push_back(std::move(block));
    }
    _changed.notify_all();
}

void DispatchQueue::drain() {
    if (isCurrent()) {
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        // Notifying under the lock keeps drain() from returning and destroying these locals while
        // the notification still uses them.
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

void DispatchQueue::run() {
    // A thread's name holds 15 characters: the end of the label tells most.
    setCurrentThreadName(_label.size() > 15 ? _label.substr(_label.size() - 15) : _label);
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _ending || !_blocks.empty(); });
        // Empty after the wait means the queue is ending.
        if (_blocks.empty()) {
            return;
        }
        auto block = std::move(_blocks.front());
        _blocks.pop_front();
        lock.unlock();
        block();
        // Captured objects are destroyed here, outside the lock, so their destructors may queue
        // blocks.
        block = nullptr;
        lock.lock();
    }
}

}  // namespace macos
