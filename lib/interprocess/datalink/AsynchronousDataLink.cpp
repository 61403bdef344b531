#include "interprocess/datalink/AsynchronousDataLink.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ISteadyClock.h"
#include "common/scheduler/ITaskQueue.h"
#include "interprocess/PayloadMasking.h"
#include "interprocess/datalink/IDataLink.h"
#include "persistence/Json.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <variant>

namespace interprocess {
namespace {

using Priority = common::ITaskQueue::TaskPriority;

constexpr std::uint64_t kQueueFrames = 100;
constexpr std::uint64_t kFrameLimit = 16384;
constexpr std::int64_t kPollIntervalMs = 100;
// After a poll that found frames the next ones come this soon, until this
// many in a row found none: a burst that fills the queue is read as fast as
// its sender refills it, a few ticks of the scheduler apart, leaving the
// ticks between to the tasks that handle what was read.
constexpr std::int64_t kBusyPollIntervalMs = 30;
constexpr int kBusyQuietPolls = 3;
constexpr auto kAcknowledgementTimeout = std::chrono::seconds(6);
constexpr auto kIdleWait = std::chrono::milliseconds(10);

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

bool isKeepAlive(const protocol::Root& root) {
    return std::holds_alternative<protocol::Ping>(root.command) || std::holds_alternative<protocol::Pong>(root.command);
}

}  // namespace

std::shared_ptr<IAsynchronousDataLink> IAsynchronousDataLink::create(std::unique_ptr<IDataLink> dataLink,
                                                                     std::unique_ptr<common::ITaskQueue> taskQueue) {
    return create(std::move(dataLink), std::move(taskQueue), common::ISteadyClock::system());
}

std::shared_ptr<IAsynchronousDataLink> IAsynchronousDataLink::create(std::unique_ptr<IDataLink> dataLink,
                                                                     std::unique_ptr<common::ITaskQueue> taskQueue,
                                                                     std::shared_ptr<common::ISteadyClock> clock) {
    return std::make_shared<AsynchronousDataLink>(std::move(dataLink), std::move(taskQueue), std::move(clock));
}

AsynchronousDataLink::AsynchronousDataLink(std::unique_ptr<IDataLink> dataLink,
                                           std::unique_ptr<common::ITaskQueue> taskQueue,
                                           std::shared_ptr<common::ISteadyClock> clock)
    : _dataLink(std::move(dataLink)),
      _taskQueue(std::move(taskQueue)),
      _logger(common::ILogger::create("IpcNetwork")),
      _clock(std::move(clock)),
      _outbox(*_taskQueue, Priority::High) {
    _logger->trace("Constructing asynchronous datalink, name: %s", getName().c_str());
}

AsynchronousDataLink::~AsynchronousDataLink() {
    _logger->trace("Destroying asynchronous datalink, name: %s", getName().c_str());
    stop();
}

bool AsynchronousDataLink::fits(const std::string& to, const std::string& message) const {
    return _dataLink && _dataLink->fits(to, message.size());
}

std::optional<std::size_t> AsynchronousDataLink::room(const std::string& to) {
    return _dataLink ? _dataLink->room(to) : std::nullopt;
}

std::string AsynchronousDataLink::getName() const { return _dataLink ? _dataLink->getName() : std::string(); }

bool AsynchronousDataLink::init() {
    _logger->trace("Initializing asynchronous datalink, name: %s", getName().c_str());
    if (!_dataLink || !_dataLink->init(kQueueFrames, kFrameLimit)) {
        _logger->error("unable to initialize data link");
        return false;
    }
    _running = true;
    _quietPolls = kBusyQuietPolls;
    schedulePoll(kPollIntervalMs);
    return true;
}

void AsynchronousDataLink::schedulePoll(std::int64_t delayMs) {
    // Tasks hold the link only weakly: one that finds it still referenced
    // keeps it alive to the end of its run, so a client that drops the last
    // reference inside a notification does not pull it away mid-task. They
    // never outlive it, since the link finishes its queue before it goes.
    std::weak_ptr<AsynchronousDataLink> weak = weak_from_this();
    _taskQueue->push(
        [this, weak](bool&, common::ITaskQueue::TaskId) {
            const auto keep = weak.lock();
            poll();
        },
        delayMs, Priority::High);
}

void AsynchronousDataLink::poll() {
    if (!_running) {
        return;
    }
    // Everything waiting, so a burst is read in one poll instead of one
    // frame each 100 ms; at most a queue's worth, so senders that keep
    // writing never hold the poll for ever. A client may stop the link
    // inside a notification.
    const std::size_t waiting = _dataLink ? std::min<std::size_t>(_dataLink->waiting(), kQueueFrames) : 0;
    for (std::size_t taken = 0; taken < waiting && _running; ++taken) {
        receiveAndHandle();
    }
    // A keep-alive frame is no burst.
    _quietPolls = waiting > 1 ? 0 : _quietPolls + 1;
    if (_running) {
        schedulePoll(_quietPolls < kBusyQuietPolls ? kBusyPollIntervalMs : kPollIntervalMs);
    }
}

bool AsynchronousDataLink::receiveAndHandle() {
    if (!_dataLink) {
        return false;
    }
    const std::optional<Frame> frame = _dataLink->receive();
    if (!frame) {
        return false;
    }
    handleFrame(*frame);
    return true;
}

void AsynchronousDataLink::send(const std::string& to, const std::string& message, SendCallback callback,
                                SendOptions options) {
    std::weak_ptr<AsynchronousDataLink> weak = weak_from_this();
    const std::uint64_t queued = ++_queuedSends;
    _outbox.add([this, weak, to, message, callback = std::move(callback), options, queued] {
        const auto keep = weak.lock();
        const bool sent = sendQueued(to, message, options, queued);
        if (callback) {
            callback(sent);
        }
    });
}

bool AsynchronousDataLink::sendQueued(const std::string& to, const std::string& message, SendOptions options,
                                      std::uint64_t queued) {
    if (!_dataLink || (options.sender && options.sender->expired())) {
        return false;
    }
    // After a frame that did not go in, those queued behind it for the same
    // address are not tried: one that went in while the failed one waits
    // for another try would overtake it. What is queued from now on is
    // tried again.
    const auto refused = _refusedUpTo.find(to);
    if (refused != _refusedUpTo.end()) {
        if (queued <= refused->second) {
            return false;
        }
        _refusedUpTo.erase(refused);
    }
    // The id is drawn when the frame goes out, not when it was queued.
    ++_lastId;
    const bool sent =
        _dataLink->send(to, bytesOf(message),
                        FrameOptions().withId(_lastId).forListener(options.toListener).quiet(options.silent));
    if (!sent) {
        _refusedUpTo[to] = _queuedSends;
    }
    return sent;
}

bool AsynchronousDataLink::synchronousSend(const std::string& to, const std::string& message) {
    if (!_dataLink) {
        return false;
    }
    const auto keep = weak_from_this().lock();
    const std::int64_t id = ++_lastId;
    _pendingIds.insert(id);
    if (!_dataLink->send(to, bytesOf(message), FrameOptions().withId(id).synchronous())) {
        _pendingIds.erase(id);
        return false;
    }
    if (_logger->isWanted(common::ILogger::Level::Trace)) {
        _logger->trace("Msg sent sync to: %s Id: %lld Message: %s", to.c_str(), static_cast<long long>(id),
                       maskPayload(message).c_str());
    }
    const auto start = _clock->now();
    for (;;) {
        if (_pendingIds.count(id) == 0) {
            return true;
        }
        if (_clock->now() - start >= kAcknowledgementTimeout) {
            _logger->error("Get ack msg timeout. Id: %lld Message: %s", static_cast<long long>(id),
                           maskPayload(message).c_str());
            _pendingIds.erase(id);
            return false;
        }
        // Does the poll's work meanwhile, as fast as frames come.
        if (!receiveAndHandle()) {
            _clock->sleepFor(kIdleWait);
        }
    }
}

void AsynchronousDataLink::setSenderFilter(SenderFilter filter) { _senderFilter = std::move(filter); }

void AsynchronousDataLink::handleFrame(const Frame& frame) {
    if (_senderFilter && !_senderFilter(frame.from)) {
        _logger->warning("frame from '%s' dropped: no role that may talk to '%s'",
                         common::foreignTextForLog(frame.from).c_str(),
                         getName().c_str());
        return;
    }
    const std::string text(frame.payload.begin(), frame.payload.end());
    protocol::Root root;
    if (!persistence::json_deserialize(text, root)) {
        _logger->error("Could not deserialize msg: %s", maskPayload(text).c_str());
        return;
    }
    if (!isKeepAlive(root) && _logger->isWanted(common::ILogger::Level::Debug)) {
        _logger->debug("Received msg from: %s Id: %lld Message: %s Sync: %d Ack: %d", frame.from.c_str(),
                       static_cast<long long>(frame.id), maskPayload(text).c_str(), frame.sync, frame.ack);
    }
    if (!frame.sync) {
        notifyClients(&IAsynchronousDataLinkClient::onAsynchronousDataLinkMessageReceived, frame.from, frame.toListener,
                      root);
    } else if (frame.ack) {
        // An acknowledgement: ends the wait of its synchronous send, if that
        // is still waiting. Nobody else hears of it.
        _pendingIds.erase(frame.id);
    } else {
        // The echo goes out before the clients hear of the request.
        _dataLink->send(frame.from, frame.payload, FrameOptions().withId(frame.id).synchronous().acknowledging());
        notifyClients(&IAsynchronousDataLinkClient::onAsynchronousDataLinkSynchronousMessageReceived, frame.from,
                      frame.toListener, root);
    }
}

bool AsynchronousDataLink::stop() {
    if (isStopped()) {
        return false;
    }
    _logger->trace("Stopping asynchronous datalink, name: %s", getName().c_str());
    // The tasks still queued (the poll, sends) run now on this thread; the
    // last one stops the data link.
    _taskQueue->finish(
        [this](bool&, common::ITaskQueue::TaskId) {
            if (_dataLink) {
                _dataLink->stop();
            }
            _running = false;
        },
        false);
    return markStopped();
}

}  // namespace interprocess
