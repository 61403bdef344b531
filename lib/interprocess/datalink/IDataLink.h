#pragma once

#include "common/helper/Stoppable.h"
#include "interprocess/datalink/Frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace interprocess {

class IMessageQueueFactory;

// What a frame carries besides its addresses and payload, and whether its
// send is logged; named at the call: FrameOptions().withId(id).synchronous().
// What sync, id, toListener and ack mean is the business of the layers above.
struct FrameOptions {
    std::int64_t id = 0;
    bool sync = false;
    bool toListener = false;
    bool ack = false;
    // Leaves out the debug line of the send.
    bool silent = false;

    FrameOptions& withId(std::int64_t value) {
        id = value;
        return *this;
    }
    FrameOptions& synchronous(bool on = true) {
        sync = on;
        return *this;
    }
    FrameOptions& forListener(bool on = true) {
        toListener = on;
        return *this;
    }
    FrameOptions& acknowledging(bool on = true) {
        ack = on;
        return *this;
    }
    FrameOptions& quiet(bool on = true) {
        silent = on;
        return *this;
    }
};

// One endpoint of the local messaging between processes: a mailbox named
// prefix + "_" + name that only this endpoint reads, and single non-blocking
// sends into the mailboxes of others. Every call is one attempt; the layers
// above poll. Used by one thread at a time.
class IDataLink : public common::Stoppable {
public:
    // The queues of every process of one installation share the prefix (its
    // installation id). Nothing is opened before init().
    static std::unique_ptr<IDataLink> create(const std::string& prefix, const std::string& name);
    // The same over another set of queues (a test double).
    static std::unique_ptr<IDataLink> create(const std::string& prefix, const std::string& name,
                                             std::shared_ptr<IMessageQueueFactory> queues);

    ~IDataLink() override = default;

    // Opens the own queue, or creates it with room for maxNumMsg frames of
    // maxMsgSize bytes, and removes, unread, every frame an earlier run left
    // in it. maxMsgSize also limits the frames this endpoint sends, so an
    // endpoint whose queue could not be made can still send.
    virtual bool init(const std::uint64_t& maxNumMsg, const std::uint64_t& maxMsgSize) = 0;
    // True when the frame is in the addressee's queue.
    virtual bool send(const std::string& to, const std::vector<std::uint8_t>& payload, const FrameOptions& options) = 0;
    // Takes one frame off the own queue: the frame when it was meant for this
    // endpoint and carried a payload, nothing otherwise; a frame that fails
    // is removed all the same.
    virtual std::optional<Frame> receive() = 0;
    virtual std::string getName() const = 0;
};

}  // namespace interprocess
