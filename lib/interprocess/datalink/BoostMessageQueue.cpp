// Boost.Interprocess message queues. On Linux, Boost keeps them in POSIX
// shared memory (shm_open, /dev/shm); the shared-folder hook of the process
// runtime serves Boost only where it emulates shared memory in files.
#include "interprocess/datalink/IMessageQueue.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

namespace interprocess {
namespace {

namespace bip = boost::interprocess;

// Root daemons and user agents of one installation write into each other's
// queues.
constexpr unsigned kQueuePermissions = 0666;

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

private:
    std::unique_ptr<bip::message_queue> _queue;
};

class BoostMessageQueueFactory final : public IMessageQueueFactory {
public:
    std::unique_ptr<IMessageQueue> createOrOpen(const std::string& name, std::size_t maxNumMsg,
                                                std::size_t maxMsgSize) override {
        bip::permissions permissions;
        permissions.set_permissions(kQueuePermissions);
        return std::make_unique<BoostMessageQueue>(std::make_unique<bip::message_queue>(
            bip::open_or_create, name.c_str(), maxNumMsg, maxMsgSize, permissions));
    }

    std::unique_ptr<IMessageQueue> open(const std::string& name) override {
        return std::make_unique<BoostMessageQueue>(std::make_unique<bip::message_queue>(bip::open_only, name.c_str()));
    }

    bool remove(const std::string& name) override { return bip::message_queue::remove(name.c_str()); }
};

}  // namespace

std::shared_ptr<IMessageQueueFactory> IMessageQueueFactory::create() {
    return std::make_shared<BoostMessageQueueFactory>();
}

}  // namespace interprocess
