#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace macos {

// A serial dispatch queue (dispatch_queue_create with a label): one worker
// thread runs the blocks one after another, in the order they came.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    // Runs what is still queued, then ends the worker.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return _label; }
    void async(std::function<void()> block);
    // Returns once every block queued before has run (dispatch_sync of an
    // empty block); at once when called from a block of this queue.
    void drain();
    bool isCurrent() const { return std::this_thread::get_id() == _worker.get_id(); }

private:
    void run();

    const std::string _label;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::function<void()>> _blocks;
    bool _ending = false;
    std::thread _worker;
};

}  // namespace macos
