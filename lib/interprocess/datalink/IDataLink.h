#pragma once

#include "common/helper/Stoppable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {

class IMessageQueueFactory;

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
    // True when the frame is in the addressee's queue. silent leaves out the
    // debug line of the send.
    virtual bool send(const std::string& to, const std::vector<std::uint8_t>& payload, bool sync, std::int64_t id,
                      bool toListener, bool ack, bool silent) = 0;
    // Takes one frame off the own queue. True when it was meant for this
    // endpoint and carried a payload; a frame that fails is removed all the
    // same. With discard the frame is removed unread (true when there was one).
    virtual bool receive(std::vector<std::uint8_t>& payload, std::string& from, bool& sync, std::int64_t& id,
                         bool& toListener, bool& ack, bool discard) = 0;
    virtual std::string getName() const = 0;
};

}  // namespace interprocess
