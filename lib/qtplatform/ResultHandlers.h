#pragma once

#include "common/scheduler/ITaskQueue.h"

#include <memory>
#include <utility>

// The event handlers of an adapter object whose results come back as tasks
// (HTTP queries, web sockets). The owner sets the handlers on its own thread;
// the Qt thread posts each result as a task that holds only a weak reference
// to the handler block. reset() replaces the block, so a result posted before
// it, however late it runs, calls no handler.
template <typename Handlers>
class ResultHandlers {
public:
    ResultHandlers() : _block(std::make_shared<Handlers>()) {}

    // The owner's thread only.
    Handlers& handlers() { return *_block; }
    void reset() { std::atomic_store(&_block, std::make_shared<Handlers>()); }

    // Any thread: queues the call of one handler of the current block with
    // the values (appended, no delay).
    template <typename Handler, typename... Values>
    void post(common::ITaskQueue& queue, Handler Handlers::*handler, Values... values) const {
        const std::weak_ptr<Handlers> block = std::atomic_load(&_block);
        queue.push(
            [block, handler, values...](bool&, common::ITaskQueue::TaskId) {
                if (const std::shared_ptr<Handlers> alive = block.lock()) {
                    const Handler& function = (*alive).*handler;
                    if (function) {
                        function(values...);
                    }
                }
            },
            0, common::ITaskQueue::TaskPriority::Normal);
    }

private:
    std::shared_ptr<Handlers> _block;
};
