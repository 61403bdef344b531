/*
 * Delivers notifications inside the process through centres that each keep a locked list of
 * observers. A post copies the matching observers under the lock, then calls their handlers
 * without it, on the posting thread. The three process-wide centres are made on first use and
 * looked up by name or by function; the distributed one also updates the session's lock state
 * before it delivers.
 */
#include "macos/NotificationCenter.h"

#include "macos/SessionDictionary.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace macos {

namespace {

// Held by shared pointer, so that an observer erased from the list in mid-delivery stays alive for
// the post that has already copied it.
struct Observer {
    INotificationCenter::ObserverId id = 0;
    std::string name;
    const void* object = nullptr;
    INotificationCenter::Handler handler;
    // Atomic because post reads it without the mutex, possibly while another thread is removing
    // the observer.
    std::atomic<bool> removed{false};
};

class InProcessNotificationCenter : public INotificationCenter {
public:
    ObserverId addObserver(const std::string& name, const void* object, Handler handler) override {
        auto observer = std::make_shared<Observer>();
        observer->name = name;
        observer->object = object;
        observer->handler = std::move(handler);
        std::lock_guard<std::mutex> lock(_mutex);
        // The id is given and the observer appended under one lock, so list order, and with it
        // delivery order, is the order of ids. Counting starts at 1, which leaves 0 free to mean
        // no observer.
        observer->id = _nextId++;
        _observers.push_back(observer);
        return observer->id;
    }

    void removeObserver(ObserverId id) override {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = std::find_if(_observers.begin(), _observers.end(),
                                        [id](const std::shared_ptr<Observer>& observer) { return observer->id == id; });
        // The flag reaches deliveries that already copied this observer, while the erase keeps it
        // out of later ones; both are needed.
        if (found != _observers.end()) {
            (*found)->removed = true;
            _observers.erase(found);
        }
    }

    void post(const Notification& notification) override {
        // Handlers run without the lock, so that they may add and remove
        // observers; the flag keeps a removed one from being called later in
        // this same delivery.
        std::vector<std::shared_ptr<Observer>> receivers;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            for (const auto& observer : _observers) {
                // An observer added for object A gets posts about A only, not those with a null
                // object; one added with null gets both.
                if (observer->name == notification.name &&
                    (observer->object == nullptr || observer->object == notification.object)) {
                    receivers.push_back(observer);
                }
            }
        }
        for (const auto& observer : receivers) {
            // Checked just before each call, so a removal by an earlier handler counts at once; a
            // handler already under way runs to its end.
            if (!observer->removed) {
                observer->handler(notification);
            }
        }
    }

    std::size_t observerCount(const std::string& name) const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<std::size_t>(
            std::count_if(_observers.begin(), _observers.end(),
                          [&name](const std::shared_ptr<Observer>& observer) { return observer->name == name; }));
    }

private:
    // Not recursive: calling a handler while holding it would deadlock as soon as that handler
    // added or removed an observer.
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Observer>> _observers;
    ObserverId _nextId = 1;
};

// On a Mac the lock comes first and the notification tells of it; here the
// notification is what a test posts, so the session's state follows it
// before any observer hears it.
class DistributedNotificationCenter final : public InProcessNotificationCenter {
public:
    void post(const Notification& notification) override {
        followScreenLockNotification(notification.name);
        InProcessNotificationCenter::post(notification);
    }
};

// Never destroyed: observers may still be removed while statics go at exit.
template <typename Center>
INotificationCenter& processCenter() {
    // One static exists for each Center type, and its initialisation is thread-safe, so concurrent
    // first callers share one centre.
    static Center* const center = new Center();
    return *center;
}

// Empty, but distinct types: they give processCenter separate statics, and so separate observer
// lists.
struct DefaultCenter final : InProcessNotificationCenter {};
struct WorkspaceCenter final : InProcessNotificationCenter {};

}  // namespace

std::unique_ptr<INotificationCenter> INotificationCenter::create() {
    return std::make_unique<InProcessNotificationCenter>();
}

INotificationCenter& defaultNotificationCenter() {
    return processCenter<DefaultCenter>();
}

INotificationCenter& workspaceNotificationCenter() {
    return processCenter<WorkspaceCenter>();
}

INotificationCenter& distributedNotificationCenter() {
    return processCenter<DistributedNotificationCenter>();
}

INotificationCenter* notificationCenterNamed(const std::string& name) {
    if (name == "default") {
        return &defaultNotificationCenter();
    }
    if (name == "workspace") {
        return &workspaceNotificationCenter();
    }
    if (name == "distributed") {
        return &distributedNotificationCenter();
    }
    return nullptr;
}

}  // namespace macos
