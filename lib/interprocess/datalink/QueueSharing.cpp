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
    if (!_consoleKnown) {
        _consoleUser = macos::consoleUserId();
        _consoleKnown = true;
    }
    return _consoleUser;
}

bool QueueSharing::trustedLocked(std::uint32_t user) {
    return user == kRoot || user == _ownUser || sharedUserLocked() == user;
}

bool QueueSharing::adopt(const std::shared_ptr<IMessageQueueFactory>& queues, const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    _adopted.emplace_back(queues, name);
    return queues->restrictTo(name, sharedUserLocked());
}

void QueueSharing::release(const IMessageQueueFactory& queues, const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = std::find_if(_adopted.begin(), _adopted.end(), [&](const auto& entry) {
        const auto adopted = entry.first.lock();
        return entry.second == name && (!adopted || adopted.get() == &queues);
    });
    if (found != _adopted.end()) {
        _adopted.erase(found);
    }
}

void QueueSharing::setConsoleUser(std::optional<std::uint32_t> user) {
    std::lock_guard<std::mutex> lock(_mutex);
    const bool changed = !_consoleKnown || _consoleUser != user;
    _consoleUser = user;
    _consoleKnown = true;
    if (!changed || _ownUser != kRoot) {
        return;
    }
    for (const auto& [weak, name] : _adopted) {
        const auto queues = weak.lock();
        if (queues && !queues->restrictTo(name, user)) {
            _logger->error("unable to let only the console user's processes reach ipc message queue '%s'",
                           name.c_str());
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
    for (const std::uint32_t user : access.users) {
        if (!trustedLocked(user)) {
            return "user " + std::to_string(user) + ", who is none of the installation's, may open it";
        }
    }
    return {};
}

}  // namespace interprocess
