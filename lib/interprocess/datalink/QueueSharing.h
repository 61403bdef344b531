#pragma once

#include "macos/SharedMemoryAccess.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace interprocess {

class IMessageQueueFactory;

// Who besides this process may open its own message queues, and whose queues
// it writes into: only the installation's own processes. A process running
// as root (a root role) shares its queues with the user at the console, whose
// agents it serves; any other process shares them with nobody (root reaches
// them all the same). Frames go only into queues owned by root, by this
// process's user or, for a root process, by the console user, and open to no
// one else. One per process; its calls are safe from any thread.
class QueueSharing {
public:
    static QueueSharing& process();

    QueueSharing();
    ~QueueSharing();
    QueueSharing(const QueueSharing&) = delete;
    QueueSharing& operator=(const QueueSharing&) = delete;

    // Restricts an own queue to this process's user and the one it shares
    // with, and keeps it so as the console user changes, until release().
    // False when its rights could not be set (it is then its owner's only,
    // or not this user's at all).
    bool adopt(const std::shared_ptr<IMessageQueueFactory>& queues, const std::string& prefix,
               const std::string& name);
    void release(const IMessageQueueFactory& queues, const std::string& name);

    // The user at the console is now this one (nothing: nobody): every
    // adopted queue of a root process serves the new user, and the old one
    // can no longer open it. The queues of the installations with adopted
    // queues that belong to another user (a former console user's, whose
    // names the new user's processes need) are removed.
    void setConsoleUser(std::optional<std::uint32_t> user);

    // Why a frame may not go into a queue with this access; empty when it may.
    std::string refusal(const macos::SharedObjectAccess& access);
    // The user this process runs as.
    std::uint32_t ownUser() const { return _ownUser; }

private:
    // Under the lock. The console user is read on the first need.
    std::optional<std::uint32_t> sharedUserLocked();
    bool trustedLocked(std::uint32_t user);

    std::mutex _mutex;
    const std::uint32_t _ownUser;
    bool _consoleKnown = false;
    std::optional<std::uint32_t> _consoleUser;
    struct Adopted {
        std::weak_ptr<IMessageQueueFactory> queues;
        std::string prefix;
        std::string name;
    };
    void removeOtherUsersQueuesLocked();

    // Each own queue, as often as it was adopted.
    std::vector<Adopted> _adopted;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace interprocess
