#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace macos {

// One notification: its name, the object it is about (an identity such as a
// player item; null when it names none) and its user-info texts.
struct Notification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::string> userInfo;
};

// A notification centre of the process (NSNotificationCenter and its
// workspace and distributed kin). Delivery is synchronous, on the posting
// thread, to the observers of the name in the order they were added; an
// observer that gave an object hears only notifications about that object.
// An observer removed (by itself or another one) during a delivery is not
// called after its removal; one added during a delivery hears the next post.
// The system's own notifications (a power-off, a screen lock) are posted by
// tests, in process or through the control socket (ControlSocket.h).
class INotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    // A centre of its own (tests); the process's centres are below.
    static std::unique_ptr<INotificationCenter> create();

    virtual ~INotificationCenter() = default;

    // `object` null: notifications of the name about any object. Never 0.
    virtual ObserverId addObserver(const std::string& name, const void* object, Handler handler) = 0;
    // Unknown ids are ignored.
    virtual void removeObserver(ObserverId id) = 0;
    virtual void post(const Notification& notification) = 0;
    // How many observers the name has (for tests and dumps).
    virtual std::size_t observerCount(const std::string& name) const = 0;
};

// NSNotificationCenter's default centre (player items, windows).
INotificationCenter& defaultNotificationCenter();
// The shared workspace's centre (power-off, wake, session changes).
INotificationCenter& workspaceNotificationCenter();
// The default distributed centre (screen lock and unlock). Its posts of
// "com.apple.screenIsLocked" and "com.apple.screenIsUnlocked" also move the
// console session's lock state (SessionDictionary.h), as the system's own
// lock would.
INotificationCenter& distributedNotificationCenter();

// The centre a control-socket command names: "default", "workspace",
// "distributed"; null for another name.
INotificationCenter* notificationCenterNamed(const std::string& name);

// Names of notifications the stand-ins post themselves.
inline constexpr const char* kWorkspaceWillPowerOffNotification = "NSWorkspaceWillPowerOffNotification";
inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kScreenIsLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* kScreenIsUnlockedNotification = "com.apple.screenIsUnlocked";

}  // namespace macos
