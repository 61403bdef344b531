#pragma once

#include "common/scheduler/ITaskQueue.h"

#include <memory>
#include <mutex>
#include <utility>

// The event handlers of an adapter object whose results come back as tasks
// (HTTP queries, web sockets). The owner sets the handlers on its own thread;
// the Qt thread posts each result as a task that holds only a weak reference
// to the handler block, or calls a handler at once (progress). reset()
// replaces the block, so a result posted before it, however late it runs,
// calls no handler.
//
// A handler is copied out under the block's lock and called outside it, so a
// handler may set handlers, and one being replaced on the owner's thread is
// never read half-written on the Qt thread.
template <typename Handlers>
class ResultHandlers {
public:
    ResultHandlers() : _block(std::make_shared<Block>()) {}

    // The owner's thread.
    template <typename Handler, typename Function>
    void set(Handler Handlers::*handler, Function&& function) {
        Handler replacement(std::forward<Function>(function));
        const std::shared_ptr<Block> block = current();
        std::lock_guard<std::mutex> lock(block->mutex);
        // The old handler is destroyed outside the lock.
        std::swap(block->handlers.*handler, replacement);
    }
    void reset() { std::atomic_store(&_block, std::make_shared<Block>()); }

    // Any thread.
    template <typename Handler>
    bool isSet(Handler Handlers::*handler) const {
        return static_cast<bool>(copyOf(*current(), handler));
    }

    // Any thread: queues the call of one handler of the current block with
    // the values (appended, no delay).
    template <typename Handler, typename... Values>
    void post(common::ITaskQueue& queue, Handler Handlers::*handler, Values... values) const {
        const std::weak_ptr<Block> block = current();
        queue.push(
            [block, handler, values...](bool&, common::ITaskQueue::TaskId) {
                if (const std::shared_ptr<Block> alive = block.lock()) {
                    if (const Handler function = copyOf(*alive, handler)) {
                        function(values...);
                    }
                }
            },
            0, common::ITaskQueue::TaskPriority::Normal);
    }

    // Any thread: queues a task that hands the handler of the current block,
    // when it is still set then, to deliver, which calls it with values of
    // the moment the task runs.
    template <typename Handler, typename Deliver>
    void postCall(common::ITaskQueue& queue, Handler Handlers::*handler, Deliver deliver) const {
        const std::weak_ptr<Block> block = current();
        queue.push(
            [block, handler, deliver = std::move(deliver)](bool&, common::ITaskQueue::TaskId) {
                if (const std::shared_ptr<Block> alive = block.lock()) {
                    if (const Handler function = copyOf(*alive, handler)) {
                        deliver(function);
                    }
                }
            },
            0, common::ITaskQueue::TaskPriority::Normal);
    }

    // Any thread: calls the handler now, on the calling thread, if it is set.
    template <typename Handler, typename... Values>
    void call(Handler Handlers::*handler, const Values&... values) const {
        if (const Handler function = copyOf(*current(), handler)) {
            function(values...);
        }
    }

private:
    struct Block {
        std::mutex mutex;
        Handlers handlers;
    };

    std::shared_ptr<Block> current() const { return std::atomic_load(&_block); }

    template <typename Handler>
    static Handler copyOf(Block& block, Handler Handlers::*handler) {
        std::lock_guard<std::mutex> lock(block.mutex);
        return block.handlers.*handler;
    }

    std::shared_ptr<Block> _block;
};
