#pragma once

#include "interprocess/datalink/IMessageQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Message queues in this process's memory, in place of shared memory, with
// the failures a data link must live with: a missing queue, a full one, one
// whose slots are larger or smaller than the link's frames, one whose lock a
// dead process holds, one that cannot be made or removed, one that another
// user made. Failures throw the Boost.Interprocess errors the real queues
// throw. A handle keeps its queue after the name is removed, as a mapping
// would. Queues belong to this process's user unless a test says otherwise.
class InMemoryMessageQueues final : public interprocess::IMessageQueueFactory {
public:
    using Bytes = std::vector<std::uint8_t>;

    std::unique_ptr<interprocess::IMessageQueue> createOrOpen(const std::string& name, std::size_t maxNumMsg,
                                                              std::size_t maxMsgSize) override;
    std::unique_ptr<interprocess::IMessageQueue> open(const std::string& name) override;
    bool remove(const std::string& name) override;
    std::optional<macos::ForeignObject> removeForeign(const std::string& name) override;
    bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) override;
    std::optional<macos::SharedObjectAccess> access(const std::string& name) override;
    std::vector<std::string> namesStartingWith(const std::string& prefix) override;
    std::unique_ptr<macos::ISharedObjectWatch> watch() override;

    // A queue as an earlier run (or another build) left it.
    void make(const std::string& name, std::size_t maxNumMsg, std::size_t maxMsgSize);
    // Puts raw bytes in, as any process with access may; false when full or
    // missing.
    bool put(const std::string& name, Bytes message);
    bool exists(const std::string& name) const;
    // The messages waiting, oldest first; empty for a missing queue.
    std::vector<Bytes> messages(const std::string& name) const;
    // Every later attempt on the queue that takes its lock fails as Boost's
    // locking time-out does.
    void setStuck(const std::string& name, bool stuck);
    // The process that held the lock lets go: every queue works again, also
    // one whose name was removed meanwhile.
    void releaseStuckLocks();
    // createOrOpen fails with this text from now on (nothing: it works).
    void failCreation(std::optional<std::string> text);
    // remove() and removeForeign() of this name are refused, as for another
    // user's file.
    void keep(const std::string& name);
    // The queue (made when missing) belongs to that user and may be opened
    // by anyone, as one another user made to read what comes.
    void squat(const std::string& name, std::uint32_t owner);
    // The user its owner last let in, if any.
    std::optional<std::uint32_t> sharedWith(const std::string& name) const;
    // How many handles hold the queue now under that name; 0 for a missing
    // queue.
    long openHandles(const std::string& name) const;
    // How often restrictTo() was called for the name.
    int restrictions(const std::string& name) const;
    // restrictTo() fails from now on, as on a file system without access
    // lists (the queue stays its owner's only).
    void failRestriction(bool fail);

private:
    struct Queue;
    class Handle;

    mutable std::mutex _mutex;
    std::map<std::string, std::shared_ptr<Queue>> _queues;
    std::optional<std::string> _creationFailure;
    std::vector<std::string> _kept;
    std::map<std::string, int> _restrictions;
    std::vector<std::weak_ptr<Queue>> _everStuck;
    bool _restrictionFails = false;
    // Counts what a watch tells: queues made or removed, owners or rights
    // changed, whichever queue it was. Under the lock.
    void changedLocked();
    std::shared_ptr<std::atomic<std::uint64_t>> _changes = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace testsupport
