#pragma once

#include "common/util/Identifiers.h"
#include "interprocess/datalink/IMessageQueue.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// A queue prefix no other test run uses, standing in for an installation id.
// Every queue named from it is removed from shared memory when it goes, so
// tests that run at the same time never meet and leave nothing behind.
class QueuePrefix {
public:
    QueuePrefix() : _prefix("qt" + common::util::generateNanoId(10, common::util::nanoIdAlphabet)) {}
    ~QueuePrefix() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(kShm, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(_prefix + "_", 0) == 0) {
                names.push_back(name);
            }
        }
        const auto queues = interprocess::IMessageQueueFactory::create();
        for (const auto& name : names) {
            queues->remove(name);
        }
    }
    QueuePrefix(const QueuePrefix&) = delete;
    QueuePrefix& operator=(const QueuePrefix&) = delete;

    const std::string& text() const { return _prefix; }
    std::string queueName(const std::string& address) const { return _prefix + "_" + address; }
    // Where Linux keeps the queue.
    std::string shmPath(const std::string& address) const { return std::string(kShm) + "/" + queueName(address); }

private:
    static constexpr const char* kShm = "/dev/shm";
    std::string _prefix;
};

}  // namespace testsupport
