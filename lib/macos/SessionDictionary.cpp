#include "macos/SessionDictionary.h"

#include "macos/Installed.h"
#include "macos/NotificationCenter.h"

#include <atomic>

namespace macos {

namespace {

// Atomic, so a notification on one thread and a query on another need no lock.
std::atomic<bool>& screenLocked() {
    static std::atomic<bool> locked{false};
    return locked;
}

class ConsoleSessionDictionary final : public ISessionDictionarySource {
public:
    std::optional<SessionDictionary> copyCurrentDictionary() override {
        SessionDictionary dictionary{{"kCGSSessionOnConsoleKey", "1"}};
        if (screenLocked().load()) {
            dictionary[kSessionScreenIsLockedKey] = "1";
        }
        return dictionary;
    }
};

}  // namespace

std::shared_ptr<ISessionDictionarySource> ISessionDictionarySource::create() {
    return std::make_shared<ConsoleSessionDictionary>();
}

std::optional<SessionDictionary> copyCurrentSessionDictionary() {
    return Installed<ISessionDictionarySource>::get()->copyCurrentDictionary();
}

void setSessionDictionarySource(std::shared_ptr<ISessionDictionarySource> source) {
    Installed<ISessionDictionarySource>::set(std::move(source));
}

void setScreenLockedAtStart(bool locked) {
    screenLocked() = locked;
}

// Other names leave the flag as it is.
void followScreenLockNotification(const std::string& name) {
    if (name == kScreenIsLockedNotification) {
        screenLocked() = true;
    } else if (name == kScreenIsUnlockedNotification) {
        screenLocked() = false;
    }
}

}  // namespace macos
