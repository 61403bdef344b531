/*
 * Checks who is called, in what order and with which arguments when a subject notifies its
 * clients, above all when clients change the subscriptions from inside a notification. Scripted
 * clients write into one shared log, and the tests compare that log with the expected sequence.
 * The rule behind the expectations is that an unsubscribe during a notification leaves a mark that
 * is consulted before a client is called, while one made outside takes effect directly and leaves
 * none.
 */
#include "common/helper/Observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace common {
namespace {

class IClient {
public:
    virtual ~IClient() = default;
    virtual void onEvent(int value) = 0;
    virtual void onText(std::string text) = 0;
    virtual void onShared(std::vector<int>& shared) = 0;
    virtual void onQuery(int value) const = 0;
};

// Records its calls into a log shared by all clients of a test and runs a
// scripted action inside its notification.
class Client : public IClient {
public:
    void onEvent(int value) override {
        // The entry is logged before the action runs, so the log keeps the call order even when
        // the action notifies again or throws.
        log->push_back(name + ":" + std::to_string(value));
        if (action) {
            action();
        }
    }
    void onText(std::string text) override {
        log->push_back(name + ":" + text);
        text += "!";  // must not reach the next client
    }
    // Pushes the size found so far: the first client adds 0 and the next adds 1, but only if both
    // work on the same vector.
    void onShared(std::vector<int>& shared) override { shared.push_back(static_cast<int>(shared.size())); }
    void onQuery(int value) const override { log->push_back(name + "?" + std::to_string(value)); }

    std::string name;
    std::vector<std::string>* log = nullptr;
    std::function<void()> action;
};

class Subject : public Observable<IClient> {};

// Clients in one array, so their addresses ascend with their index: a, b, c, d.
struct Clients {
    Clients() {
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            clients[i].name = names[i];
            clients[i].log = &log;
        }
    }
    // A copy would keep its references and log pointers aimed at the source object, so copying is
    // ruled out.
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;

    std::vector<std::string> log;
    Client clients[4];
    Client& a = clients[0];
    Client& b = clients[1];
    Client& c = clients[2];
    Client& d = clients[3];
    Subject subject;
};

class ObservableTest : public testing::Test, protected Clients {};

using Log = std::vector<std::string>;

TEST_F(ObservableTest, CallsEachClientOnceInAddressOrder) {
    subject.notifyClients(&IClient::onEvent, 0);
    EXPECT_TRUE(log.empty());

    subject.subscribe(&c);
    subject.subscribe(&a);
    subject.subscribe(&b);
    // a is already present; the single a:1 below shows that a repeated subscribe adds no second
    // call.
    subject.subscribe(&a);
    subject.notifyClients(&IClient::onEvent, 1);
    EXPECT_EQ(log, (Log{"a:1", "b:1", "c:1"}));

    log.clear();
    subject.notifyClients(&IClient::onQuery, 2);
    EXPECT_EQ(log, (Log{"a?2", "b?2", "c?2"}));

    log.clear();
    subject.unsubscribe(&b);
    subject.unsubscribe(&d);  // never subscribed: nothing changes
    subject.notifyClients(&IClient::onEvent, 3);
    EXPECT_EQ(log, (Log{"a:3", "c:3"}));
    EXPECT_FALSE(subject.isUnsubscribed(&b));
    EXPECT_FALSE(subject.isUnsubscribed(&d));
}

TEST_F(ObservableTest, ValueArgumentsAreCopiedPerClientReferencesAreShared) {
    subject.subscribe(&a);
    subject.subscribe(&b);
    std::string text = "hi";
    // a appends to its own copy. Were one string passed on from client to client, b would log
    // "hi!" instead of "hi".
    subject.notifyClients(&IClient::onText, text);
    EXPECT_EQ(log, (Log{"a:hi", "b:hi"}));
    EXPECT_EQ(text, "hi");

    std::vector<int> shared;
    subject.notifyClients(&IClient::onShared, shared);
    EXPECT_EQ(shared, (std::vector<int>{0, 1}));
}

// What each client does inside its notification decides who is called in
// that notification and in the next one.
TEST(Observable, SubscriptionChangesDuringANotification) {
    // Each script runs on fresh clients with a, b and c already subscribed. The first log shows
    // the effect on the pass in progress, the second who remained subscribed afterwards.
    struct Case {
        const char* what;
        std::function<void(Clients&)> script;  // sets actions and subscribes
        Log first;
        Log second;
    };
    const std::vector<Case> cases = {
        {"b unsubscribes itself",
         [](Clients& t) {
             t.b.action = [&t] { t.subject.unsubscribe(&t.b); };
         },
         {"a:1", "b:1", "c:1"},
         {"a:2", "c:2"}},
        {"b unsubscribes c, which comes after it",
         [](Clients& t) {
             // c is still ahead in this pass, so it has to be checked again right before its turn,
             // not just when the pass starts.
             t.b.action = [&t] { t.subject.unsubscribe(&t.c); };
         },
         {"a:1", "b:1"},
         {"a:2", "b:2"}},
        {"b unsubscribes a, already called",
         [](Clients& t) {
             // a:1 is already logged. Removing a client behind the current one must not make the
             // pass skip or repeat another.
             t.b.action = [&t] { t.subject.unsubscribe(&t.a); };
         },
         {"a:1", "b:1", "c:1"},
         {"b:2", "c:2"}},
        {"b subscribes d (above) and a (below)",
         [](Clients& t) {
             // Taken out before the notification starts, a is really absent when b adds it back. d
             // lies after b and is reached in the same pass; a lies before b and has to wait for
             // the next one.
             t.subject.unsubscribe(&t.a);
             t.b.action = [&t] {
                 t.subject.subscribe(&t.d);
                 t.subject.subscribe(&t.a);
                 t.b.action = nullptr;
             };
         },
         {"b:1", "c:1", "d:1"},
         {"a:2", "b:2", "c:2", "d:2"}},
        {"a unsubscribes and resubscribes c before it is reached",
         [](Clients& t) {
             // Subscribing again has to lift the mark just set, or c would be passed over although
             // it is subscribed.
             t.a.action = [&t] {
                 t.subject.unsubscribe(&t.c);
                 t.subject.subscribe(&t.c);
             };
         },
         {"a:1", "b:1", "c:1"},
         {"a:2", "b:2", "c:2"}},
        {"c, in a nested notification, unsubscribes b",
         [](Clients& t) {
             t.a.action = [&t] {
                 t.a.action = nullptr;
                 t.subject.notifyClients(&IClient::onEvent, 9);
             };
             // The outer pass has called only a when c removes b inside the nested one. The
             // removal must hold for both: after c:9 the outer pass skips b and goes on to c:1.
             t.c.action = [&t] { t.subject.unsubscribe(&t.b); };
         },
         {"a:1", "a:9", "b:9", "c:9", "c:1"},
         {"a:2", "c:2"}},
    };
    for (const auto& test : cases) {
        Clients t;
        t.subject.subscribe(&t.a);
        t.subject.subscribe(&t.b);
        t.subject.subscribe(&t.c);
        test.script(t);
        t.subject.notifyClients(&IClient::onEvent, 1);
        EXPECT_EQ(t.log, test.first) << test.what;
        t.log.clear();
        t.subject.notifyClients(&IClient::onEvent, 2);
        EXPECT_EQ(t.log, test.second) << test.what;
    }
}

TEST_F(ObservableTest, MarkStaysAfterTheNotificationUntilUnsubscribedOutsideOne) {
    subject.subscribe(&a);
    a.action = [this] {
        subject.unsubscribe(&a);
        subject.unsubscribe(&d);  // absent: a stray mark
    };
    subject.notifyClients(&IClient::onEvent, 1);
    EXPECT_TRUE(subject.isUnsubscribed(&a));
    EXPECT_TRUE(subject.isUnsubscribed(&d));

    subject.unsubscribe(&a);
    EXPECT_FALSE(subject.isUnsubscribed(&a));
    // Subscribing clears a mark as well, so a stray one cannot silence a client that joins later.
    subject.subscribe(&d);
    EXPECT_FALSE(subject.isUnsubscribed(&d));

    log.clear();
    subject.notifyClients(&IClient::onEvent, 2);
    EXPECT_EQ(log, (Log{"d:2"}));
}

TEST_F(ObservableTest, ThrowingClientEndsTheNotificationAndLeavesNoDepth) {
    subject.subscribe(&a);
    subject.subscribe(&b);
    a.action = [] { throw std::runtime_error("client failed"); };
    EXPECT_THROW(subject.notifyClients(&IClient::onEvent, 1), std::runtime_error);
    EXPECT_EQ(log, (Log{"a:1"}));

    // Outside a notification again: the unsubscribe erases at once.
    subject.unsubscribe(&a);
    // Had the exception left the depth raised, the unsubscribe would only have marked a, and this
    // would be true.
    EXPECT_FALSE(subject.isUnsubscribed(&a));
    log.clear();
    subject.notifyClients(&IClient::onEvent, 2);
    EXPECT_EQ(log, (Log{"b:2"}));
}

}  // namespace
}  // namespace common
