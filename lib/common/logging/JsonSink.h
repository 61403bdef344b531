#pragma once

#include "common/logging/IJsonSinkLink.h"
#include "common/logging/ILoggerSink.h"

#include <memory>
#include <string>

namespace common {

class ITaskQueue;

// Writes nothing itself: every 100 ms, on its task queue, it takes every
// record waiting on its data link (each in the record's JSON form, sent by
// another process of the installation) and puts it into this process's
// logger, which hands it to the other sinks with its own time, thread and
// application. A link that cannot be opened leaves the sink inert.
class JsonSink final : public ILoggerSink {
public:
    static constexpr std::uint64_t kMaxMessages = 100;
    static constexpr std::uint64_t kMaxMessageSize = 16384;
    static constexpr std::int64_t kPollIntervalMs = 100;

    JsonSink(std::unique_ptr<ITaskQueue> queue, std::unique_ptr<IJsonSinkLink> link, const std::string& sessionId);
    // Finishes the queue, dropping the pending poll, before the link goes.
    ~JsonSink() override;

    void write(const Record& record, std::uint64_t maxFacilityLength) override;
    void writeNewLine() override;

private:
    void poll();

    std::unique_ptr<ILogger> _logger;
    std::unique_ptr<ITaskQueue> _queue;
    std::unique_ptr<IJsonSinkLink> _link;
};

}  // namespace common
