/*
 * Tests the event bus, which hands a posted event to the handlers of its type before post()
 * returns and keeps the last one for subscribeAndNotify to replay. One lock covers posting and
 * subscribing across the types and is held while handlers run: the same thread may enter again,
 * another thread gives up after a time limit. A post then returns false and a subscription comes
 * back unconnected, so callers have to check both.
 */
#include "common/events/EventBus.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace common::events {
namespace {

using namespace std::chrono_literals;
using Type = BaseEvent::Type;

std::shared_ptr<BaseEvent> logonChange(LogonSessionChangeType change) {
    return std::make_shared<LogonSessionChangeEvent>(change);
}

class EventBusTest : public ::testing::Test {
protected:
    // Declared before the bus, so the capture is in place when the bus gets its logger and is
    // destroyed after it.
    testsupport::LogCapture capture;
    EventBus bus{ILogger::create("EventBus")};
};

TEST_F(EventBusTest, PostWithoutSubscribersIsDroppedAndNeverReplayed) {
    EXPECT_FALSE(bus.post(std::make_shared<AllPermissionsGranted>()));
    int calls = 0;
    // The refused event was not kept, so there is nothing to replay and calls stays 0.
    auto connection = bus.subscribeAndNotify(Type::AllPermissionsGranted, [&](const std::shared_ptr<BaseEvent>&) { ++calls; });
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(calls, 0);
}

TEST_F(EventBusTest, DeliversToSubscribersAndReplaysTheLastEventOnlyOnRequest) {
    std::vector<std::shared_ptr<BaseEvent>> first;
    auto a = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>& e) { first.push_back(e); });
    const auto locked = logonChange(LogonSessionChangeType::Locked);
    const auto unlocked = logonChange(LogonSessionChangeType::Unlocked);
    EXPECT_TRUE(bus.post(locked));
    EXPECT_TRUE(bus.post(unlocked));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], locked);

    int plain = 0;
    auto b = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) { ++plain; });
    EXPECT_EQ(plain, 0);

    // Called with the very object of the last post, before subscribing returns.
    std::vector<std::shared_ptr<BaseEvent>> replayed;
    auto c = bus.subscribeAndNotify(Type::LogonSessionChange,
                                    [&](const std::shared_ptr<BaseEvent>& e) { replayed.push_back(e); });
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0], unlocked);
}

TEST_F(EventBusTest, HandlersRunInSubscriptionOrderAndOnlyForTheirType) {
    std::vector<std::string> calls;
    auto a = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("a"); });
    auto other = bus.subscribe(Type::AllPermissionsGranted,
                               [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("other"); });
    auto b = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("b"); });
    EXPECT_TRUE(bus.post(logonChange(LogonSessionChangeType::SignedIn)));
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventBusTest, DroppedScopedConnectionStopsCallsButEventsAreStillKept) {
    int calls = 0;
    {
        // The typed form hands over the event already cast and returns a connection that
        // unsubscribes when the block ends.
        auto scoped = bus.subscribe<LogonSessionChangeEvent>([&](const std::shared_ptr<LogonSessionChangeEvent>& e) {
            EXPECT_EQ(e->change(), LogonSessionChangeType::EndSession);
            ++calls;
        });
        EXPECT_TRUE(bus.post(logonChange(LogonSessionChangeType::EndSession)));
    }
    // Still true though no handler is left: the result does not tell whether a handler ran. It
    // differs from a type nobody has subscribed to, where the first test expects false.
    EXPECT_TRUE(bus.post(logonChange(LogonSessionChangeType::ChangeSession)));
    EXPECT_EQ(calls, 1);

    struct Owner {
        void onChange(const std::shared_ptr<const LogonSessionChangeEvent>& event) { seen.push_back(event->change()); }
        std::vector<LogonSessionChangeType> seen;
    } owner;
    // Replays ChangeSession, posted while nobody listened. The connection is declared after owner
    // and so is destroyed before the object its handler points to.
    auto connection = bus.subscribeAndNotify<LogonSessionChangeEvent>(&owner, &Owner::onChange);
    EXPECT_EQ(owner.seen, (std::vector<LogonSessionChangeType>{LogonSessionChangeType::ChangeSession}));
}

TEST_F(EventBusTest, HandlersMayPostSubscribeAndUnsubscribeDuringAPost) {
    std::vector<std::string> calls;
    // Plain connections, because the first handler cuts one and assigns the other while it runs;
    // destroying one does not unsubscribe its handler.
    boost::signals2::connection later;
    boost::signals2::connection added;
    auto first = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>& e) {
        calls.push_back("first");
        later.disconnect();  // not called by the rest of this post
        added = bus.subscribe(Type::LogonSessionChange,
                              [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("added"); });
        const auto change = std::static_pointer_cast<LogonSessionChangeEvent>(e)->change();
        if (change == LogonSessionChangeType::PrepareToShutdown) {
            // Runs while the outer post is still in progress on this thread; a lock that could not
            // be entered twice would fail here.
            EXPECT_TRUE(bus.post(std::make_shared<AllPermissionsGranted>()));  // nested, delivered at once
        }
    });
    later = bus.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("later"); });
    auto granted = bus.subscribe(Type::AllPermissionsGranted,
                                 [&](const std::shared_ptr<BaseEvent>&) { calls.push_back("granted"); });

    EXPECT_TRUE(bus.post(logonChange(LogonSessionChangeType::PrepareToShutdown)));
    // "later" was cut before its turn and "added" joined too late for this post, so the nested
    // "granted" is what follows "first".
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "granted"}));

    first.disconnect();
    calls.clear();
    EXPECT_TRUE(bus.post(logonChange(LogonSessionChangeType::ShutdownCancelled)));
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST_F(EventBusTest, GivesUpWhenAnotherThreadHoldsTheLockTooLong) {
    EventBus slow{ILogger::create("EventBus"), 20ms};
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    auto blocker = slow.subscribe(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        // Keeps the handler, and with it the bus lock of the holder thread, occupied until the
        // test sets release.
        changed.wait(lock, [&] { return release; });
    });
    std::thread holder([&] { slow.post(logonChange(LogonSessionChangeType::Locked)); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait the calls below could come before the holder has the bus lock, and
        // would then not be refused because of it.
        changed.wait(lock, [&] { return inside; });
    }

    int calls = 0;
    // A post without subscribers returns false too; the error count at the end shows that this one
    // failed on the lock.
    EXPECT_FALSE(slow.post(std::make_shared<AllPermissionsGranted>()));
    auto refused = slow.subscribe(Type::AllPermissionsGranted, [&](const std::shared_ptr<BaseEvent>&) { ++calls; });
    EXPECT_FALSE(refused.connected());
    auto refusedToo =
        slow.subscribeAndNotify(Type::LogonSessionChange, [&](const std::shared_ptr<BaseEvent>&) { ++calls; });
    EXPECT_FALSE(refusedToo.connected());
    {
        // Set under the mutex, so the change cannot slip between the handler's check and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(calls, 0);

    capture.stop();
    using Level = ILogger::Level;
    // One refused post and two refused subscriptions, logged with separate texts.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "failed to post event, mutex lock can't be acquired in time"),
              1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error,
                                       "failed to subscribe, mutex lock can't be acquired in time"),
              2u);
}

TEST(EventBusInstance, IsOneForTheProcess) {
    EXPECT_EQ(&IEventBus::instance(), &IEventBus::instance());
}

TEST(LogonSessionChangeType, NamesKnownChangesAndUnknownOthers) {
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "Locked"},        {1, "Unlocked"},      {2, "SignedIn"},          {3, "SignedOut"},
                 {4, "EndSession"},    {5, "ChangeSession"}, {6, "PrepareToShutdown"}, {7, "ShutdownCancelled"},
                 {8, "Unknown"},       {-1, "Unknown"}};
    for (const auto& c : cases) {
        // The numbers 0 to 7 are pinned to their names, so reordering the enumerators fails here;
        // 8 and -1 lie just outside and give "Unknown".
        EXPECT_STREQ(toString(static_cast<LogonSessionChangeType>(c.value)), c.name) << c.value;
    }
    EXPECT_EQ(LogonSessionChangeEvent(LogonSessionChangeType::Locked).type(), BaseEvent::Type::LogonSessionChange);
    EXPECT_EQ(AllPermissionsGranted().type(), BaseEvent::Type::AllPermissionsGranted);
    EXPECT_EQ(static_cast<int>(BaseEvent::Type::AllPermissionsGranted), 2);
}

}  // namespace
}  // namespace common::events
