#pragma once

#include "common/events/Events.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace common::events {

// The process's synchronous event bus: post() calls every subscriber of the
// event's type on the posting thread before it returns. The last event of each
// subscribed type is kept, and a late subscriber can ask for it at once.
// Subscribers must not block: they run with the bus locked.
class IEventBus {
public:
    using Handler = std::function<void(const std::shared_ptr<BaseEvent>&)>;

    static IEventBus& instance();

    virtual ~IEventBus() = default;

    // Handlers are called in the order they subscribed. The connection is
    // empty when the bus could not be locked in time.
    virtual boost::signals2::connection subscribe(BaseEvent::Type type, Handler&& handler) = 0;
    // As subscribe, after first calling the handler with the type's last
    // event, when one was kept.
    virtual boost::signals2::connection subscribeAndNotify(BaseEvent::Type type, Handler&& handler) = 0;
    // True when the event was delivered and kept; false when nobody ever
    // subscribed to its type (it is then dropped, not kept for later) or the
    // bus could not be locked in time.
    virtual bool post(const std::shared_ptr<BaseEvent>& event) = 0;

    // Typed forms; the scoped connection unsubscribes when it is destroyed.
    template <class T>
    boost::signals2::scoped_connection subscribe(std::function<void(const std::shared_ptr<T>&)> handler) {
        return subscribe(T::kType, typed<T>(std::move(handler)));
    }

    template <class T, class Owner>
    boost::signals2::scoped_connection subscribeAndNotify(Owner* owner,
                                                          void (Owner::*method)(const std::shared_ptr<const T>&)) {
        return subscribeMemberAndNotify<T>(owner, method);
    }

    template <class T, class Owner>
    boost::signals2::scoped_connection subscribeAndNotify(
        const Owner* owner, void (Owner::*method)(const std::shared_ptr<const T>&) const) {
        return subscribeMemberAndNotify<T>(owner, method);
    }

private:
    template <class T, class Owner, class Method>
    boost::signals2::scoped_connection subscribeMemberAndNotify(Owner* owner, Method method) {
        return subscribeAndNotify(T::kType, typed<T>(std::function<void(const std::shared_ptr<T>&)>(
                                                [owner, method](const std::shared_ptr<T>& event) {
                                                    (owner->*method)(event);
                                                })));
    }

    template <class T>
    static Handler typed(std::function<void(const std::shared_ptr<T>&)> handler) {
        // Only events of T's type reach a subscription to it.
        return [handler = std::move(handler)](const std::shared_ptr<BaseEvent>& event) {
            handler(std::static_pointer_cast<T>(event));
        };
    }
};

}  // namespace common::events
