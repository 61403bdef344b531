#include "common/logging/JsonSink.h"

#include "common/scheduler/ITaskQueue.h"

#include <utility>

namespace common {

JsonSink::JsonSink(std::unique_ptr<ITaskQueue> queue, std::unique_ptr<IJsonSinkLink> link,
                   const std::string& sessionId)
    : ILoggerSink("JsonSink"),
      _logger(ILogger::create("JsonSink")),
      _queue(std::move(queue)),
      _link(std::move(link)) {
    setMinLevel(Level::Debug);
    setSendLevel(Level::Debug);
    setSessionId(sessionId);
    if (!_link->init(kMaxMessages, kMaxMessageSize)) {
        // The link has said why.
        return;
    }
    _queue->push(
        [this](bool& reschedule, ITaskQueue::TaskId) {
            poll();
            reschedule = true;
        },
        kPollIntervalMs, ITaskQueue::TaskPriority::Normal);
}

JsonSink::~JsonSink() {
    _queue->finish([](bool&, ITaskQueue::TaskId) {}, true);
    _link.reset();
    _queue.reset();
    _logger.reset();
}

void JsonSink::write(const Record&, std::uint64_t) {}

void JsonSink::writeNewLine() {}

void JsonSink::poll() {
    // Each run empties the link: what another process wrote within the last
    // 100 ms is in the log one writer period later.
    std::string payload;
    while (_link->receive(payload)) {
        _logger->forwardLog(payload);
    }
}

}  // namespace common
