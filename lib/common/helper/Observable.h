#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace common {

// Lets any number of clients follow a component: the component's interface
// derives from Observable<ClientInterface>, and each notification is a member
// function of the client interface called on every subscribed client.
//
// A client may unsubscribe itself or another client from inside a
// notification. While a notification runs, unsubscribing only marks the
// client, so the walk over the set is never disturbed; a marked client is not
// called again, and its entry goes with its next unsubscribe outside a
// notification (or is revived by subscribing again). Pointers are only
// compared, never owned.
//
// No lock: the set is used from the one thread the component runs on. Only
// the depth counter is atomic.
template <typename ClientInterface>
class Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    void subscribe(ClientInterface* client) {
        _clients.insert(client);
        _unsubscribed[client] = false;
    }

    void unsubscribe(ClientInterface* client) {
        if (_depth.load() < 1) {
            _clients.erase(client);
            _unsubscribed.erase(client);
        } else {
            _unsubscribed[client] = true;
        }
    }

    bool isUnsubscribed(ClientInterface* client) const {
        const auto mark = _unsubscribed.find(client);
        return mark != _unsubscribed.end() && mark->second;
    }

    // Calls the notification on every subscribed client, in ascending order
    // of address. Arguments are handed to each call as lvalues: a parameter
    // taken by value is copied afresh for every client, one taken by
    // reference refers to the caller's object.
    template <typename Result, typename... Parameters, typename... Arguments>
    void notifyClients(Result (ClientInterface::*notification)(Parameters...), Arguments&&... arguments) {
        walk([&](ClientInterface* client) { (client->*notification)(arguments...); });
    }

    template <typename Result, typename... Parameters, typename... Arguments>
    void notifyClients(Result (ClientInterface::*notification)(Parameters...) const,
                       Arguments&&... arguments) const {
        walk([&](ClientInterface* client) { (client->*notification)(arguments...); });
    }

private:
    // Keeps the depth right when a client's notification throws.
    class DepthGuard {
    public:
        explicit DepthGuard(std::atomic<std::int32_t>& depth) : _depth(depth) { ++_depth; }
        ~DepthGuard() { --_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        std::atomic<std::int32_t>& _depth;
    };

    template <typename Call>
    void walk(const Call& call) const {
        DepthGuard guard(_depth);
        // Nothing is erased from the set while the depth is above 0, so the
        // current entry stays valid across the call, and the next one is
        // looked up after it returns: clients inserted meanwhile above the
        // current one are reached.
        for (auto entry = _clients.begin(); entry != _clients.end(); ++entry) {
            ClientInterface* client = *entry;
            if (!isUnsubscribed(client)) {
                call(client);
            }
        }
    }

    std::set<ClientInterface*> _clients;
    std::map<ClientInterface*, bool> _unsubscribed;
    mutable std::atomic<std::int32_t> _depth{0};
};

}  // namespace common
