#pragma once

#include "macos/SharedMemoryAccess.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace interprocess {

// One named message queue between processes, as a data link uses it: single
// attempts that never wait, every message at priority 0.
//
// Failures (a queue that cannot be made or is missing, a message larger than
// the queue's slots, a buffer smaller than them, a lock held past Boost's
// locking time-out, a queue its maker left unfinished for as long) throw
// boost::interprocess::interprocess_exception, whose error code and text the
// data link reports; the last two carry timeout_when_locking_error.
class IMessageQueue {
public:
    virtual ~IMessageQueue() = default;

    // False when the queue is full.
    virtual bool trySend(const void* data, std::size_t size) = 0;
    // False when the queue is empty; otherwise the message's size is in
    // `received`.
    virtual bool tryReceive(void* buffer, std::size_t bufferSize, std::size_t& received) = 0;
    // Messages waiting, read under the queue's lock.
    virtual std::size_t count() const = 0;
    // How many messages it holds at most.
    virtual std::size_t capacity() const = 0;
};

// The namespace the queues are named in.
class IMessageQueueFactory {
public:
    // Boost.Interprocess message queues. On Linux each is a POSIX shared
    // memory object (/dev/shm/<name>), made with permissions 0600 whatever
    // the umask; its rights are those of the shared-memory stand-in.
    static std::shared_ptr<IMessageQueueFactory> create();

    virtual ~IMessageQueueFactory() = default;

    // Opens the queue of that name, or creates it with room for maxNumMsg
    // messages of maxMsgSize bytes. An existing queue keeps the sizes it was
    // made with. Only an object of this process's user is opened: for
    // anything else that stands at the name (removeForeign() makes way) it
    // throws with already_exists_error.
    virtual std::unique_ptr<IMessageQueue> createOrOpen(const std::string& name, std::size_t maxNumMsg,
                                                        std::size_t maxMsgSize) = 0;
    // Opens an existing queue; never creates one.
    virtual std::unique_ptr<IMessageQueue> open(const std::string& name) = 0;
    // Removes the name; processes that hold the queue keep their mapping.
    // False when there was nothing to remove or it may not be removed.
    virtual bool remove(const std::string& name) = 0;
    // Makes the name free for a queue of this process's user: what stands
    // there and is no object of that user is removed, never followed (see
    // the shared-memory stand-in). What stood there; nothing when nothing
    // had to go.
    virtual std::optional<macos::ForeignObject> removeForeign(const std::string& name) = 0;
    // Only the queue's owner, and the user given, may open it from now on.
    // False when the queue is missing, not the own of this process's user, or
    // its rights cannot be set (it is then its owner's only).
    virtual bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) = 0;
    // Who may open the queue; nothing when it is missing.
    virtual std::optional<macos::SharedObjectAccess> access(const std::string& name) = 0;
    // The names of the queues that begin with the prefix.
    virtual std::vector<std::string> namesStartingWith(const std::string& prefix) = 0;
    // Tells when a queue added to it may have been removed or renamed, or
    // had its owner or rights changed.
    virtual std::unique_ptr<macos::ISharedObjectWatch> watch() = 0;
};

}  // namespace interprocess
