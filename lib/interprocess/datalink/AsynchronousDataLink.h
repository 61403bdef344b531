#pragma once

#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"

#include <cstdint>
#include <memory>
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
    bool fits(const std::string& to, const std::string& message) const override;
    void setSenderFilter(SenderFilter filter) override;
    bool stop() override;

private:
    void poll(bool& reschedule);
    // One frame taken off the own queue: true when there was one.
    bool receiveAndHandle();
    void handleFrame(const Frame& frame);

    std::unique_ptr<IDataLink> _dataLink;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    std::unique_ptr<common::ILogger> _logger;
    std::set<std::int64_t> _pendingIds;
    std::int64_t _lastId = 1;
    bool _running = false;
    std::shared_ptr<common::ISteadyClock> _clock;
    SenderFilter _senderFilter;
};

}  // namespace interprocess
