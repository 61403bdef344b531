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
    // When set, a failed send writes its reason here instead of logging it:
    // for a caller that reports a peer's absence once, not per frame.
    std::string* failure = nullptr;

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
    FrameOptions& reportingFailureTo(std::string* where) {
        failure = where;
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
    // maxMsgSize bytes, lets only the installation's processes reach it, and
    // removes every frame an earlier run left in it, never delivered but
    // told as lost. maxMsgSize also limits the frames this endpoint sends, so
    // an endpoint whose queue could not be made can still send.
    //
    // A queue whose lock stays held past Boost's time-out, as a process
    // killed inside a send leaves it, is made anew; the old one is still
    // read for a while, since a live process that held the lock too long
    // writes into it once it lets go. A damaged one is made anew too, and
    // whatever else stands at the name (a queue or file of another user, a
    // symbolic link, a folder) is removed first, never followed or opened.
    virtual bool init(const std::uint64_t& maxNumMsg, const std::uint64_t& maxMsgSize) = 0;
    // True when the frame is in the addressee's queue. A queue that is not
    // the installation's (another user's, or open to others) gets nothing.
    virtual bool send(const std::string& to, const std::vector<std::uint8_t>& payload, const FrameOptions& options) = 0;
    // How many more frames the addressee's queue takes now; nothing when
    // that cannot be told (it is missing, or no queue of the installation's).
    // Others may fill it meanwhile: a send can still find it full.
    virtual std::optional<std::size_t> room(const std::string& to) = 0;
    // Whether a payload of that size fits one frame to that address within
    // this endpoint's limit; false before init.
    virtual bool fits(const std::string& to, std::size_t payloadSize) const = 0;
    // Takes one frame off the own queue: the frame when it was meant for this
    // endpoint and carried a payload, nothing otherwise; a frame that fails
    // is removed all the same.
    virtual std::optional<Frame> receive() = 0;
    // How many receives the frames waiting now take: at least one while a
    // queue whose lock seemed stuck may still hold frames (see init).
    virtual std::size_t waiting() = 0;
    virtual std::string getName() const = 0;
};

}  // namespace interprocess
