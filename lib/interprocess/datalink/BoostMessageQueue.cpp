// Boost.Interprocess message queues. On Linux, Boost keeps them in POSIX
// shared memory (shm_open, /dev/shm); the shared-folder hook of the process
// runtime serves Boost only where it emulates shared memory in files.
#include "interprocess/datalink/IMessageQueue.h"

#include <boost/interprocess/detail/atomic.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <chrono>
#include <cstdint>
#include <thread>

#include <unistd.h>

namespace interprocess {
namespace {

namespace bip = boost::interprocess;

// The owner's only when made; whom else it serves is set right after, through
// the shared-memory stand-in.
constexpr unsigned kQueuePermissions = 0600;

// How long a queue found unfinished may take its maker to finish: as long as
// a queue's lock may be held (the locking time-out of the common component).
constexpr auto kUnfinishedWait = std::chrono::milliseconds(1000);

// Boost marks the state of a queue's shared memory in its first word while
// its maker sizes and initialises it: 0 not yet, 1 under way, 2 done, 3
// broken. An opener waits, without end, for the size to be set and the word
// to read 2; a maker killed half-way, or anything else that left an object
// of that name unfinished, would hang it for ever. The object is looked at
// first, with a wait that ends.
enum SegmentState : std::uint32_t { kUninitialized = 0, kInitializing = 1, kInitialized = 2 };

void requireFinished(const char* name) {
    const auto deadline = std::chrono::steady_clock::now() + kUnfinishedWait;
    for (;;) {
        bip::shared_memory_object memory(bip::open_only, name, bip::read_only);
        bip::offset_t size = 0;
        if (!memory.get_size(size)) {
            throw bip::interprocess_exception(bip::error_info(bip::system_error_code()));
        }
        if (size == 1) {
            // What Boost leaves of a queue whose making failed.
            throw bip::interprocess_exception(bip::error_info(bip::corrupted_error));
        }
        if (size >= static_cast<bip::offset_t>(sizeof(std::uint32_t))) {
            const bip::mapped_region region(memory, bip::read_only, 0, sizeof(std::uint32_t));
            const std::uint32_t state =
                bip::ipcdetail::atomic_read32(static_cast<volatile std::uint32_t*>(region.get_address()));
            if (state == kInitialized) {
                return;
            }
            if (state != kUninitialized && state != kInitializing) {
                throw bip::interprocess_exception(bip::error_info(bip::corrupted_error));
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // As a lock held past the time-out: the owner makes the queue anew.
            throw bip::interprocess_exception(bip::error_info(bip::timeout_when_locking_error),
                                              "the queue was left unfinished by the process that made it");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class BoostMessageQueue final : public IMessageQueue {
public:
    explicit BoostMessageQueue(std::unique_ptr<bip::message_queue> queue) : _queue(std::move(queue)) {}

    bool trySend(const void* data, std::size_t size) override { return _queue->try_send(data, size, 0); }

    bool tryReceive(void* buffer, std::size_t bufferSize, std::size_t& received) override {
        bip::message_queue::size_type size = 0;
        unsigned int priority = 0;
        const bool taken = _queue->try_receive(buffer, bufferSize, size, priority);
        received = taken ? size : 0;
        return taken;
    }

    std::size_t count() const override { return _queue->get_num_msg(); }

    std::size_t capacity() const override { return _queue->get_max_msg(); }

private:
    std::unique_ptr<bip::message_queue> _queue;
};

class BoostMessageQueueFactory final : public IMessageQueueFactory {
public:
    std::unique_ptr<IMessageQueue> createOrOpen(const std::string& name, std::size_t maxNumMsg,
                                                std::size_t maxMsgSize) override {
        bip::permissions permissions;
        permissions.set_permissions(kQueuePermissions);
        // Made here, or found and looked at before Boost opens it. One that
        // goes between the two is looked for again.
        for (;;) {
            try {
                return std::make_unique<BoostMessageQueue>(std::make_unique<bip::message_queue>(
                    bip::create_only, name.c_str(), maxNumMsg, maxMsgSize, permissions));
            } catch (const bip::interprocess_exception& failure) {
                if (failure.get_error_code() != bip::already_exists_error) {
                    throw;
                }
            }
            // Never anything another user put there, nor through a link:
            // what it holds is not to be trusted, and opening a fifo would
            // wait for ever. In the shared folder, whose sticky bit lets
            // only an object's owner take it away, the object looked at is
            // the one opened.
            const auto standing = access(name);
            if (standing && (!standing->plain || standing->owner != ::geteuid())) {
                throw bip::interprocess_exception(bip::error_info(bip::already_exists_error),
                                                  "what stands at the name is not this user's");
            }
            try {
                return open(name);
            } catch (const bip::interprocess_exception& failure) {
                if (failure.get_error_code() != bip::not_found_error) {
                    throw;
                }
            }
        }
    }

    std::unique_ptr<IMessageQueue> open(const std::string& name) override {
        requireFinished(name.c_str());
        return std::make_unique<BoostMessageQueue>(std::make_unique<bip::message_queue>(bip::open_only, name.c_str()));
    }

    bool remove(const std::string& name) override { return bip::message_queue::remove(name.c_str()); }

    bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) override {
        return macos::sharedMemoryAccess()->restrictTo(name, user);
    }

    std::optional<macos::SharedObjectAccess> access(const std::string& name) override {
        return macos::sharedMemoryAccess()->access(name);
    }

    std::vector<std::string> namesStartingWith(const std::string& prefix) override {
        return macos::sharedMemoryAccess()->namesStartingWith(prefix);
    }

    std::optional<macos::ForeignObject> removeForeign(const std::string& name) override {
        return macos::sharedMemoryAccess()->removeForeign(name);
    }

    std::unique_ptr<macos::ISharedObjectWatch> watch() override { return macos::sharedMemoryAccess()->watch(); }
};

}  // namespace

std::shared_ptr<IMessageQueueFactory> IMessageQueueFactory::create() {
    return std::make_shared<BoostMessageQueueFactory>();
}

}  // namespace interprocess
