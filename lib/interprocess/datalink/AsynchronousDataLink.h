#pragma once

#include "common/scheduler/TaskBatch.h"
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace interprocess {

class AsynchronousDataLink final : public IAsynchronousDataLink,
                                   public std::enable_shared_from_this<AsynchronousDataLink> {
public:
    AsynchronousDataLink(std::unique_ptr<IDataLink> dataLink, std::unique_ptr<common::ITaskQueue> taskQueue,
                         std::shared_ptr<common::ISteadyClock> clock);
    // Stops the link: the tasks still queued run first.
    ~AsynchronousDataLink() override;

    bool init() override;
    void send(const std::string& to, const std::string& message, SendCallback callback, SendOptions options) override;
    bool synchronousSend(const std::string& to, const std::string& message) override;
    std::string getName() const override;
    std::optional<std::size_t> room(const std::string& to) override;
    bool fits(const std::string& to, const std::string& message) const override;
    void setSenderFilter(SenderFilter filter) override;
    bool stop() override;

private:
    void schedulePoll(std::int64_t delayMs);
    void poll();
    // One queued send, as its turn comes: true when the frame went in.
    bool sendQueued(const std::string& to, const std::string& message, SendOptions options, std::uint64_t queued);
    // One frame taken off the own queue: true when there was one.
    bool receiveAndHandle();
    void handleFrame(const Frame& frame);

    std::unique_ptr<IDataLink> _dataLink;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    std::set<std::int64_t> _pendingIds;
    std::int64_t _lastId = 1;
    bool _running = false;
    // Polls in a row that found no frame.
    int _quietPolls = 0;
    std::shared_ptr<common::ISteadyClock> _clock;
    SenderFilter _senderFilter;
    // The queued sends, all that wait in one task, in the order queued.
    common::TaskBatch _outbox;
    std::uint64_t _queuedSends = 0;
    // For an address whose frame did not go in: the last send queued then.
    std::map<std::string, std::uint64_t> _refusedUpTo;
};

}  // namespace interprocess
