#pragma once

#include "interprocess/datalink/IDataLink.h"
#include "interprocess/datalink/OutgoingFrame.h"
#include "macos/SharedMemoryAccess.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace interprocess {

class IMessageQueue;
class IMessageQueueFactory;

class DataLink final : public IDataLink {
public:
    DataLink(std::string prefix, std::string name, std::shared_ptr<IMessageQueueFactory> queues);
    // Releases the own queue; its file stays for the next init to drain.
    ~DataLink() override;

    bool stop() override;
    bool init(const std::uint64_t& maxNumMsg, const std::uint64_t& maxMsgSize) override;
    bool send(const std::string& to, const std::vector<std::uint8_t>& payload, const FrameOptions& options) override;
    std::optional<std::size_t> room(const std::string& to) override;
    bool fits(const std::string& to, std::size_t payloadSize) const override;
    std::optional<Frame> receive() override;
    std::size_t waiting() override;
    std::string getName() const override;

private:
    // Takes one message off the own queue into the buffer: its size, or
    // nothing when none was taken (none waiting, an empty one, a failure).
    std::optional<std::size_t> takeMessage();
    // The same from the queue made anew left behind, while it is read.
    std::optional<std::size_t> takeAbandonedMessage();
    std::string queueName(const std::string& address) const;
    // The same for the addressee of the frame being sent.
    const std::string& addresseeQueueName(const std::string& to);
    // Opens or creates the own queue and counts its frames; one whose lock a
    // dead process holds, that a dead process left unfinished, or that is
    // damaged, is removed and made anew. Throws what the queue throws.
    std::size_t openOwnQueue();
    std::size_t recreateOwnQueue();
    // Opens or creates the own queue, after removing whatever else stands at
    // its name, and lets only the installation's processes reach it. Throws
    // when something that stands there cannot be removed.
    void makeOwnQueue();
    void makeWayForOwnQueue(const std::string& name);
    void restrictOwnQueue(const std::string& name);
    // Makes the own queue anew when the failure says its lock stays held.
    void recoverStuckQueue(const std::exception& failure);
    void releaseOwnQueue();
    // The addressee's queue, unless it is no queue of the installation's
    // (then `refusal` says why, and nothing is returned). Throws what
    // opening throws.
    IMessageQueue* addresseeQueue(const std::string& to, const std::string& name,
                                  std::unique_ptr<IMessageQueue>& unkept, std::string& refusal);
    // The addressee's queue for one frame: the one kept for the address while
    // the name still leads to it, else one opened anew and kept from now on
    // (in `unkept` when its identity is unknown). Throws what opening throws.
    IMessageQueue& peerQueue(const std::string& to, const std::string& name,
                             const std::optional<macos::SharedObjectAccess>& access, bool watched,
                             std::unique_ptr<IMessageQueue>& unkept);
    void forgetPeer(const std::string& to);
    // Who may open the addressee's queue, and which object its name leads
    // to: as read for the queue kept while it did not change since, else
    // read now; `watched` when a change from now on will be told.
    std::optional<macos::SharedObjectAccess> addresseeAccess(const std::string& to, const std::string& name,
                                                             bool& watched);
    void releasePeers();
    // Removes the frames an earlier run left, telling each message lost.
    void drainLeftovers(std::size_t waiting);

    const std::string _prefix;
    const std::string _name;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<IMessageQueue> _queue;
    // The own queue as it was before it was made anew for a stuck lock, and
    // how many reads in a row found it empty.
    std::unique_ptr<IMessageQueue> _abandoned;
    int _abandonedIdleReads = 0;
    std::uint64_t _maxNumMsg = 0;
    std::uint64_t _maxMsgSize = 0;
    std::shared_ptr<IMessageQueueFactory> _queues;
    std::vector<std::uint8_t> _buffer;
    // The frame being sent, packed into the same buffer each time.
    OutgoingFrame _outgoing;
    // The latest addressee and its queue's name.
    std::string _addressee;
    std::string _addresseeQueue;
    // The queues of the latest addressees, kept open between sends.
    struct PeerQueue {
        std::string address;
        std::string name;
        // As read when the queue was last looked at; `current` while it is
        // watched and did not change since.
        macos::SharedObjectAccess access;
        bool current = false;
        std::unique_ptr<IMessageQueue> queue;
        std::uint64_t lastUse = 0;
    };
    std::vector<PeerQueue> _peers;
    std::uint64_t _peerUses = 0;
    std::unique_ptr<macos::ISharedObjectWatch> _peerWatch;
    // The own queue is kept in step with the console user.
    bool _adopted = false;
};

}  // namespace interprocess
