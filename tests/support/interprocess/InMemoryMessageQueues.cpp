/*
 * Keeps named message queues in a map and hands out handles that share them, so that a test can
 * play both ends of a link and the system around it. The link's side creates, opens, sends and
 * receives; the test's side changes a queue's state, and the next call on a handle runs into it.
 * One mutex guards the map, the queues and the failure switches, and the handles lock it too.
 * Changes to which queues exist, or to their owner or rights, also raise a shared counter that the
 * watches compare with the value they last saw.
 */
#include "support/interprocess/InMemoryMessageQueues.h"

#include <boost/interprocess/exceptions.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <unistd.h>

namespace testsupport {

namespace bip = boost::interprocess;

// One queue's contents, limits and rights. The map and the handles share it, so a change made by
// name shows at once through handles already open, and a queue whose name is gone lives until its
// last handle goes.
struct InMemoryMessageQueues::Queue {
    std::size_t maxNumMsg = 0;
    std::size_t maxMsgSize = 0;
    std::deque<Bytes> messages;
    bool stuck = false;
    std::uint32_t owner = ::geteuid();
    std::optional<std::uint32_t> sharedWith;
    bool openToAll = false;
    // Tells this queue from one made later under the same name.
    std::uint64_t serial = nextSerial();

    // Counts across all factories in the process, starting at 1. The counter is atomic because two
    // factories do not share a mutex.
    static std::uint64_t nextSerial() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
};

namespace {

// Stands for Boost's lock time-out but throws at once, so a test does not have to wait for it.
[[noreturn]] void throwStuck() {
    throw bip::interprocess_exception(bip::error_info(bip::timeout_when_locking_error),
                                      "Interprocess mutex timeout when locking. Possible deadlock: "
                                      "owner died without unlocking?");
}

[[noreturn]] void throwSize() {
    throw bip::interprocess_exception(bip::error_info(bip::size_error), "boost::interprocess_exception::library_error");
}

}  // namespace

// One opened end of a queue. It borrows the factory's mutex by reference but owns a share of the
// queue, so a handle may outlive the queue's name but must not be used after the factory is gone.
class InMemoryMessageQueues::Handle final : public interprocess::IMessageQueue {
public:
    Handle(std::mutex& mutex, std::shared_ptr<Queue> queue) : _mutex(mutex), _queue(std::move(queue)) {}

    bool trySend(const void* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // Size comes first: a message that is too long throws even when the queue is stuck or
        // full. With a limit of 16, 16 bytes pass and 17 throw.
        if (size > _queue->maxMsgSize) {
            throwSize();
        }
        if (_queue->stuck) {
            throwStuck();
        }
        if (_queue->messages.size() >= _queue->maxNumMsg) {
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        _queue->messages.emplace_back(bytes, bytes + size);
        return true;
    }

    bool tryReceive(void* buffer, std::size_t bufferSize, std::size_t& received) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // The buffer must have room for the largest message the queue allows, even if the one
        // waiting is shorter or none waits at all, as Boost's own queue demands.
        if (bufferSize < _queue->maxMsgSize) {
            throwSize();
        }
        if (_queue->stuck) {
            throwStuck();
        }
        if (_queue->messages.empty()) {
            return false;
        }
        const Bytes message = std::move(_queue->messages.front());
        _queue->messages.pop_front();
        // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
        if (!message.empty()) {
            std::memcpy(buffer, message.data(), message.size());
        }
        received = message.size();
        return true;
    }

    std::size_t count() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_queue->stuck) {
            throwStuck();
        }
        return _queue->messages.size();
    }

    // Works on a stuck queue too, since the limit is fixed when the queue is made; count() throws
    // there.
    std::size_t capacity() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _queue->maxNumMsg;
    }

private:
    std::mutex& _mutex;
    std::shared_ptr<Queue> _queue;
};

std::unique_ptr<interprocess::IMessageQueue> InMemoryMessageQueues::createOrOpen(const std::string& name,
                                                                                 std::size_t maxNumMsg,
                                                                                 std::size_t maxMsgSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Checked before the lookup, so a set failure also stops the opening of a queue that already
    // exists.
    if (_creationFailure) {
        throw bip::interprocess_exception(bip::error_info(bip::security_error), _creationFailure->c_str());
    }
    // The lookup leaves a null entry for a new name, which is filled before the lock is released.
    // An existing queue keeps its own limits, whatever sizes were asked for.
    auto& queue = _queues[name];
    if (!queue) {
        queue = std::make_shared<Queue>();
        queue->maxNumMsg = maxNumMsg;
        queue->maxMsgSize = maxMsgSize;
        changedLocked();
    }
    if (queue->owner != ::geteuid()) {
        throw bip::interprocess_exception(bip::error_info(bip::already_exists_error),
                                          "what stands at the name is not this user's");
    }
    return std::make_unique<Handle>(_mutex, queue);
}

// Unlike createOrOpen, this does not look at the owner: a queue of another user opens as well.
std::unique_ptr<interprocess::IMessageQueue> InMemoryMessageQueues::open(const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found == _queues.end()) {
        throw bip::interprocess_exception(bip::error_info(bip::not_found_error), "No such file or directory");
    }
    return std::make_unique<Handle>(_mutex, found->second);
}

// Takes away the name only; open handles go on with the queue. False means that the name is kept
// or was not there, and neither counts as a change.
bool InMemoryMessageQueues::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (std::find(_kept.begin(), _kept.end(), name) != _kept.end()) {
        return false;
    }
    if (_queues.erase(name) == 0) {
        return false;
    }
    changedLocked();
    return true;
}

// Nothing for a missing queue or one of this user's. For another user's queue the owner is
// reported even when the name is kept and the removal is refused.
std::optional<macos::ForeignObject> InMemoryMessageQueues::removeForeign(const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found == _queues.end() || found->second->owner == ::geteuid()) {
        return std::nullopt;
    }
    macos::ForeignObject foreign;
    // Read before the erase below, which makes the iterator invalid.
    foreign.owner = found->second->owner;
    foreign.removed = std::find(_kept.begin(), _kept.end(), name) == _kept.end();
    if (foreign.removed) {
        _queues.erase(found);
        changedLocked();
    }
    return foreign;
}

void InMemoryMessageQueues::make(const std::string& name, std::size_t maxNumMsg, std::size_t maxMsgSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto queue = std::make_shared<Queue>();
    queue->maxNumMsg = maxNumMsg;
    queue->maxMsgSize = maxMsgSize;
    // Replaces a queue already under the name; handles to the old one keep it, and the new serial
    // tells the two apart.
    _queues[name] = queue;
    changedLocked();
}

bool InMemoryMessageQueues::put(const std::string& name, Bytes message) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found == _queues.end() || found->second->messages.size() >= found->second->maxNumMsg) {
        return false;
    }
    found->second->messages.push_back(std::move(message));
    return true;
}

bool InMemoryMessageQueues::exists(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _queues.count(name) != 0;
}

std::vector<InMemoryMessageQueues::Bytes> InMemoryMessageQueues::messages(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found == _queues.end()) {
        return {};
    }
    return {found->second->messages.begin(), found->second->messages.end()};
}

void InMemoryMessageQueues::setStuck(const std::string& name, bool stuck) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found != _queues.end()) {
        found->second->stuck = stuck;
        // Remembered by weak pointer, so that releaseStuckLocks() also finds a queue whose name
        // has gone while this list keeps none alive. A repeated entry does no harm.
        _everStuck.push_back(found->second);
    }
}

void InMemoryMessageQueues::releaseStuckLocks() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& weak : _everStuck) {
        if (const auto queue = weak.lock()) {
            queue->stuck = false;
        }
    }
}

void InMemoryMessageQueues::failCreation(std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _creationFailure = std::move(text);
}

void InMemoryMessageQueues::keep(const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    _kept.push_back(name);
}

}  // namespace testsupport

namespace testsupport {

bool InMemoryMessageQueues::restrictTo(const std::string& name, std::optional<std::uint32_t> user) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Counted before the lookup, so calls for a missing or foreign queue count as well.
    ++_restrictions[name];
    const auto found = _queues.find(name);
    if (found == _queues.end() || found->second->owner != ::geteuid()) {
        return false;
    }
    Queue& queue = *found->second;
    // Earlier rights are withdrawn before the failure switch is read, so a failed call still
    // changes the queue and has to be counted.
    changedLocked();
    queue.openToAll = false;
    queue.sharedWith.reset();
    if (_restrictionFails) {
        return false;
    }
    // Naming the owner adds nobody: for owner 1000, user 1001 is let in, while user 1000 leaves
    // the queue to its owner alone.
    if (user && *user != queue.owner) {
        queue.sharedWith = user;
    }
    return true;
}

std::optional<macos::SharedObjectAccess> InMemoryMessageQueues::access(const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    if (found == _queues.end()) {
        return std::nullopt;
    }
    macos::SharedObjectAccess access;
    access.owner = found->second->owner;
    if (found->second->sharedWith) {
        access.users.push_back(*found->second->sharedWith);
    }
    access.groupOrOthers = found->second->openToAll;
    // The serial serves as the inode, so a queue remade under the same name shows another
    // identity.
    access.identity.inode = found->second->serial;
    return access;
}

std::vector<std::string> InMemoryMessageQueues::namesStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> names;
    for (const auto& [name, queue] : _queues) {
        // A name shorter than the prefix compares unequal, and an empty prefix matches every name.
        // The result is in the map's sorted order.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

void InMemoryMessageQueues::squat(const std::string& name, std::uint32_t owner) {
    std::lock_guard<std::mutex> lock(_mutex);
    // An existing queue keeps its messages and limits and only changes hands; the sizes below are
    // for a new one.
    auto& queue = _queues[name];
    if (!queue) {
        queue = std::make_shared<Queue>();
        queue->maxNumMsg = 100;
        queue->maxMsgSize = 16384;
    }
    queue->owner = owner;
    queue->openToAll = true;
    changedLocked();
}

std::optional<std::uint32_t> InMemoryMessageQueues::sharedWith(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    return found == _queues.end() ? std::nullopt : found->second->sharedWith;
}

// With two handles the count is 3, less the map's own share. Weak pointers do not count, nor do
// handles to an earlier queue of that name. Handles are destroyed without the mutex, so the number
// is settled only while no other thread drops one.
long InMemoryMessageQueues::openHandles(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _queues.find(name);
    // Besides the handles, only the name holds it.
    return found == _queues.end() ? 0 : found->second.use_count() - 1;
}

int InMemoryMessageQueues::restrictions(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _restrictions.find(name);
    return found == _restrictions.end() ? 0 : found->second;
}

void InMemoryMessageQueues::failRestriction(bool fail) {
    std::lock_guard<std::mutex> lock(_mutex);
    _restrictionFails = fail;
}

// The caller holds the mutex, which cannot be locked twice. The counter is atomic because watches
// read it without that lock.
void InMemoryMessageQueues::changedLocked() { ++*_changes; }

namespace {

class CountingWatch final : public macos::ISharedObjectWatch {
public:
    // Starts from the present count, so changes made before the watch are not told. Sharing the
    // counter lets a watch outlive the factory.
    explicit CountingWatch(std::shared_ptr<std::atomic<std::uint64_t>> changes)
        : _changes(std::move(changes)), _seen(_changes->load()) {}

    // Tells every change of any queue: more than the objects watched, which
    // only costs a sender another look.
    bool add(const std::string&) override { return true; }
    void remove(const std::string&) override {}
    // Several changes since the last call are told once: from 5 to 8 gives true, then false until
    // the next change.
    bool changed() override {
        const std::uint64_t now = _changes->load();
        const bool changed = now != _seen;
        _seen = now;
        return changed;
    }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> _changes;
    std::uint64_t _seen;
};

}  // namespace

std::unique_ptr<macos::ISharedObjectWatch> InMemoryMessageQueues::watch() {
    return std::make_unique<CountingWatch>(_changes);
}

}  // namespace testsupport
