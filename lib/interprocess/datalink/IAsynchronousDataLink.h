#pragma once

#include "common/helper/Observable.h"
#include "common/helper/Stoppable.h"
#include "interprocess/protocol/Commands.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace common {
class ISteadyClock;
class ITaskQueue;
}  // namespace common

namespace interprocess {

class IDataLink;

// How a command goes out on the asynchronous link (its id, and whether it is
// synchronous, the link decides itself); named at the call:
// SendOptions().forListener().quiet().
struct SendOptions {
    // Meant for the addressee's listener rather than its connection.
    bool toListener = false;
    // Leaves out the debug line of the send (the keep-alive's pings and
    // pongs).
    bool silent = false;
    // Set: the send is dropped unsent when it comes to its turn after this
    // has gone (a connection destroyed meanwhile, whose owner takes its
    // messages as not sent).
    std::optional<std::weak_ptr<const void>> sender;

    SendOptions& forListener(bool on = true) {
        toListener = on;
        return *this;
    }
    SendOptions& quiet(bool on = true) {
        silent = on;
        return *this;
    }
    SendOptions& onBehalfOf(std::weak_ptr<const void> owner) {
        sender = std::move(owner);
        return *this;
    }
};

// Hears every connection command that reaches the process's endpoint. Each
// client gets its own copies and decides for itself which commands are its
// own.
class IAsynchronousDataLinkClient {
public:
    virtual ~IAsynchronousDataLinkClient() = default;

    virtual void onAsynchronousDataLinkMessageReceived(std::string from, bool toListener, protocol::Root root) = 0;
    // A synchronous request, already acknowledged to its sender.
    virtual void onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool toListener,
                                                                  protocol::Root root) = 0;
};

// The process's data link as an event source: its own queue is polled every
// 100 ms on a task queue (every 30 ms while a burst comes), each poll taking
// every frame waiting (at most a queue's worth), each payload read as a
// connection command and handed to every client. Queued sends go out on
// that queue, all that wait in one task and in order, or synchronously,
// waiting up to six seconds for the addressee's acknowledgement. Everything
// runs on the task queue's thread; nothing takes a lock.
class IAsynchronousDataLink : public common::Observable<IAsynchronousDataLinkClient>, public common::Stoppable {
public:
    using SendCallback = std::function<void(bool sent)>;
    // Whether frames from that address are heard at all.
    using SenderFilter = std::function<bool(const std::string& from)>;

    // Nothing runs until init().
    static std::shared_ptr<IAsynchronousDataLink> create(std::unique_ptr<IDataLink> dataLink,
                                                         std::unique_ptr<common::ITaskQueue> taskQueue);
    // The same on another clock (virtual time in tests).
    static std::shared_ptr<IAsynchronousDataLink> create(std::unique_ptr<IDataLink> dataLink,
                                                         std::unique_ptr<common::ITaskQueue> taskQueue,
                                                         std::shared_ptr<common::ISteadyClock> clock);

    ~IAsynchronousDataLink() override = default;

    // Opens the endpoint's queue (100 frames of 16384 bytes) and starts the
    // poll.
    virtual bool init() = 0;
    // Queues the send; the callback hears whether the frame went out. Once
    // one does not go in, those queued behind it for the same address are
    // not tried (their callbacks hear false), so none overtakes it. A send
    // queued after stop() never runs, nor does its callback.
    virtual void send(
        const std::string& to, const std::string& message, SendCallback callback = [](bool) {},
        SendOptions options = {}) = 0;
    // Sends at once and waits, reading and delivering every frame that comes
    // meanwhile, until the addressee acknowledges (true) or six seconds have
    // passed (false). Blocks the calling thread.
    virtual bool synchronousSend(const std::string& to, const std::string& message) = 0;
    // How many more frames the addressee's queue takes now; nothing when
    // that cannot be told.
    virtual std::optional<std::size_t> room(const std::string& to) = 0;
    // Whether the message fits one frame to that address.
    virtual bool fits(const std::string& to, const std::string& message) const = 0;
    virtual std::string getName() const = 0;
    // A frame from a sender the filter refuses is dropped with a warning
    // before any client hears of it, and a synchronous one is not
    // acknowledged. Without a filter every sender is heard.
    virtual void setSenderFilter(SenderFilter filter) = 0;
};

}  // namespace interprocess
