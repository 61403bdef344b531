#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace macos {

// The console session's properties as CGSessionCopyCurrentDictionary gives
// them, each as a text. While the screen is locked the key
// "CGSSessionScreenIsLocked" is present (with "1"); unlocked it is absent.
using SessionDictionary = std::map<std::string, std::string>;

inline constexpr const char* kSessionScreenIsLockedKey = "CGSSessionScreenIsLocked";

class ISessionDictionarySource {
public:
    // The stand-in: the lock state starts as the settings say (unlocked by
    // default) and then follows the lock and unlock notifications posted to
    // the distributed centre.
    static std::shared_ptr<ISessionDictionarySource> create();

    virtual ~ISessionDictionarySource() = default;
    // Nothing when the process has no console session to ask.
    virtual std::optional<SessionDictionary> copyCurrentDictionary() = 0;
};

// The process's source: the stand-in unless a test installed another
// (nullptr puts the stand-in back).
std::optional<SessionDictionary> copyCurrentSessionDictionary();
void setSessionDictionarySource(std::shared_ptr<ISessionDictionarySource> source);

// Whether the screen is locked when the process starts ("screenLocked" in
// the stand-in settings).
void setScreenLockedAtStart(bool locked);

// Called by the distributed centre for every notification it posts.
void followScreenLockNotification(const std::string& name);

}  // namespace macos
