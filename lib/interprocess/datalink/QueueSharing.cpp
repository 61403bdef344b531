/*
 * Keeps the rights of this process's own queues in step with the console user, and judges whether
 * another queue may be written to. Adopted queues are remembered in a list, so that a change of
 * console user can restrict them again and then clear away queues left by others. One mutex guards
 * the list and the known console user; the methods ending in Locked expect it held, since a thread
 * cannot take it twice.
 */
#include "interprocess/datalink/QueueSharing.h"

#include "common/logging/ILogger.h"
#include "interprocess/datalink/IMessageQueue.h"
#include "macos/ConsoleUser.h"

#include <algorithm>

#include <unistd.h>

namespace interprocess {
namespace {

constexpr std::uint32_t kRoot = 0;

}  // namespace

QueueSharing& QueueSharing::process() {
    // Never destroyed: data links that outlive static destruction still
    // release their queues into it.
    static QueueSharing* const sharing = new QueueSharing();
    return *sharing;
}

QueueSharing::QueueSharing() : _ownUser(::geteuid()), _logger(common::ILogger::create("QueueSharing")) {}

QueueSharing::~QueueSharing() = default;

std::optional<std::uint32_t> QueueSharing::sharedUserLocked() {
    if (_ownUser != kRoot) {
        return std::nullopt;
    }
    // An empty user is a valid answer (nobody at the console), so a separate flag tells whether it
    // was read.
    if (!_consoleKnown) {
        _consoleUser = macos::consoleUserId();
        _consoleKnown = true;
    }
    return _consoleUser;
}

bool QueueSharing::trustedLocked(std::uint32_t user) {
    // An empty optional equals no user id, so with nobody to share with, only root and the own
    // user pass.
    return user == kRoot || user == _ownUser || sharedUserLocked() == user;
}

bool QueueSharing::adopt(const std::shared_ptr<IMessageQueueFactory>& queues, const std::string& prefix,
                         const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Listed before its rights are set and kept even if that fails, so in a root process the next
    // change of console user tries again.
    _adopted.push_back(Adopted{queues, prefix, name});
    return queues->restrictTo(name, sharedUserLocked());
}

void QueueSharing::release(const IMessageQueueFactory& queues, const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Takes out one entry per call: a queue adopted twice stays listed after one release. An entry
    // whose factory is gone matches by name alone.
    const auto found = std::find_if(_adopted.begin(), _adopted.end(), [&](const Adopted& entry) {
        const auto adopted = entry.queues.lock();
        return entry.name == name && (!adopted || adopted.get() == &queues);
    });
    if (found != _adopted.end()) {
        _adopted.erase(found);
    }
}

void QueueSharing::setConsoleUser(std::optional<std::uint32_t> user) {
    std::lock_guard<std::mutex> lock(_mutex);
    // The first call counts as a change if the console user was never read, even when it names
    // nobody.
    const bool changed = !_consoleKnown || _consoleUser != user;
    _consoleUser = user;
    _consoleKnown = true;
    if (_ownUser != kRoot) {
        return;
    }
    if (changed) {
        for (const Adopted& entry : _adopted) {
            const auto queues = entry.queues.lock();
            if (queues && !queues->restrictTo(entry.name, user)) {
                _logger->error("unable to let only the console user's processes reach ipc message queue '%s'",
                               entry.name.c_str());
            }
        }
    }
    // Runs even when the user is the same, and only after _consoleUser is set, because owners are
    // judged against the new user.
    removeOtherUsersQueuesLocked();
}

void QueueSharing::removeOtherUsersQueuesLocked() {
    // A user interface makes its queue under the name of its role; one a
    // former console user's left would keep the new user's from its own.
    std::vector<std::pair<std::shared_ptr<IMessageQueueFactory>, std::string>> installations;
    for (const Adopted& entry : _adopted) {
        const auto queues = entry.queues.lock();
        const bool known = std::any_of(installations.begin(), installations.end(), [&](const auto& installation) {
            return installation.first == queues && installation.second == entry.prefix;
        });
        if (queues && !known) {
            installations.emplace_back(queues, entry.prefix);
        }
    }
    for (const auto& [queues, prefix] : installations) {
        for (const std::string& name : queues->namesStartingWith(prefix + "_")) {
            const auto access = queues->access(name);
            if (access && !trustedLocked(access->owner) && queues->remove(name)) {
                _logger->info("ipc message queue '%s' of user %u, who is not at the console, removed", name.c_str(),
                              static_cast<unsigned>(access->owner));
            }
        }
    }
}

std::string QueueSharing::refusal(const macos::SharedObjectAccess& access) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!trustedLocked(access.owner)) {
        return "it belongs to user " + std::to_string(access.owner) + ", who is none of the installation's";
    }
    if (access.groupOrOthers) {
        return "users outside the installation may open it";
    }
    // One user outside the installation is enough for a refusal, even when the owner passed above.
    for (const std::uint32_t user : access.users) {
        if (!trustedLocked(user)) {
            return "user " + std::to_string(user) + ", who is none of the installation's, may open it";
        }
    }
    return {};
}

}  // namespace interprocess
