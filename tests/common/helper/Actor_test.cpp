// The actor template on virtual time: deferred state switches, handlers per
// message type, delivery order, query, and discarding on destruction.
#include "common/helper/Actor.h"

#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace common {
namespace {

struct Knock {
    int n = 0;
};
struct Bell {};
struct Ask {
    int n = 0;
};

// A door with two states that writes what it hears into a log.
class Door {
public:
    explicit Door(ITaskScheduler& scheduler, bool startClosed = true)
        : actor(this, scheduler.getTaskQueue("Door")) {
        if (startClosed) {
            actor.became(&Door::onClosed);
        }
    }

    void onClosed(Actor<Door>& a) {
        log.push_back("enter closed");
        a.subscribe<Knock>([this](Actor<Door>&, Knock k) { log.push_back("closed knock " + std::to_string(k.n)); });
        a.subscribe<Bell>([this](Actor<Door>& self, Bell) {
            self.became(&Door::onOpen, std::string("by bell"));
            // Still the closed state's handler: the switch comes later.
            log.push_back("bell heard while closed");
            self.dispatch(Knock{99});
        });
        a.subscribe<Ask>([this](Actor<Door>&, Ask) { log.push_back("void ask"); });
    }

    void onOpen(Actor<Door>& a, std::string why) {
        log.push_back("enter open " + why);
        a.subscribe<Knock>([this](Actor<Door>&, Knock k) { log.push_back("open knock " + std::to_string(k.n)); });
        a.subscribe<Ask>([](Actor<Door>&, Ask q) { return q.n * 2; });
    }

    std::vector<std::string> log;
    Actor<Door> actor;
};

class ActorTest : public testing::Test {
protected:
    void run() { scheduler->advanceTicks(20); }

    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create(1);
};

TEST_F(ActorTest, SwitchRequestedInAHandlerAppliesToWhatIsDispatchedAfterIt) {
    Door door(*scheduler);
    door.actor.dispatch(Knock{1});
    door.actor.dispatch(Bell{});
    door.actor.dispatch(Knock{2});
    run();
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter closed", "closed knock 1", "bell heard while closed",
                                                  "closed knock 2", "enter open by bell", "open knock 99"}));
}

TEST_F(ActorTest, MessageWithoutAHandlerIsDroppedAndNotKeptForALaterState) {
    Door door(*scheduler);
    run();
    door.log.clear();
    door.actor.became(&Door::onOpen, std::string("by hand"));
    door.actor.dispatch(Bell{});  // open has no Bell handler
    door.actor.became(&Door::onClosed);
    run();
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter open by hand", "enter closed"}));
}

TEST_F(ActorTest, QueryReachesOnlyHandlersWithAResultAndDispatchOnlyThoseWithout) {
    Door door(*scheduler);
    run();
    // Closed subscribes Ask without a result: a query finds nothing there.
    EXPECT_EQ(door.actor.query<int>(Ask{21}), 0);
    door.actor.dispatch(Ask{1});
    door.actor.became(&Door::onOpen, std::string("x"));
    door.actor.dispatch(Ask{2});  // open's Ask has a result: dispatch drops it
    run();
    EXPECT_EQ(door.actor.query<int>(Ask{21}), 42);
    // Asked with another result type, the handler is not one.
    EXPECT_EQ(door.actor.query<long>(Ask{21}), 0L);
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter closed", "void ask", "enter open x"}));
}

TEST_F(ActorTest, SubscribingAgainReplacesTheHandler) {
    Door door(*scheduler);
    run();
    door.actor.subscribe<Knock>([&](Actor<Door>&, Knock) { door.log.push_back("new"); });
    door.actor.dispatch(Knock{5});
    run();
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter closed", "new"}));
}

TEST_F(ActorTest, BeforeTheFirstStateIsRequestedMessagesAreDropped) {
    Door door(*scheduler, false);
    door.actor.dispatch(Knock{1});
    door.actor.became(&Door::onClosed);
    door.actor.dispatch(Knock{2});
    run();
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter closed", "closed knock 2"}));
}

// What waits runs in one task: a burst of messages costs the scheduler one
// tick, not one each.
TEST_F(ActorTest, EverythingWaitingRunsInOneTask) {
    Door door(*scheduler);
    for (int n = 1; n <= 50; ++n) {
        door.actor.dispatch(Knock{n});
    }
    door.actor.dispatch(Bell{});
    door.actor.dispatch(Knock{51});
    EXPECT_EQ(scheduler->getTasksSize(), 1u);
    scheduler->advanceTicks(1);
    ASSERT_EQ(door.log.size(), 55u);
    EXPECT_EQ(door.log[50], "closed knock 50");
    EXPECT_EQ(door.log[51], "bell heard while closed");
    EXPECT_EQ(door.log[52], "closed knock 51");
    EXPECT_EQ(door.log[53], "enter open by bell");
    EXPECT_EQ(door.log[54], "open knock 99");
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
}

// A message its owner's own task brings (a timer's tick) is handled at
// once when nothing waits, and otherwise behind what waits, in the state
// that then holds.
TEST_F(ActorTest, DeliverHandlesAtOnceOnlyWhenNothingWaits) {
    Door door(*scheduler);
    run();
    door.actor.deliver(Knock{1});
    EXPECT_EQ(door.log.back(), "closed knock 1");
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    door.actor.became(&Door::onOpen, std::string("first"));
    door.actor.deliver(Knock{2});
    EXPECT_EQ(door.log.back(), "closed knock 1");
    run();
    EXPECT_EQ(door.log, (std::vector<std::string>{"enter closed", "closed knock 1", "enter open first",
                                                  "open knock 2"}));
}

TEST_F(ActorTest, DestroyingTheActorDiscardsWhatIsQueued) {
    auto door = std::make_unique<Door>(*scheduler);
    door->actor.dispatch(Knock{1});
    door->actor.became(&Door::onOpen, std::string("never"));
    const std::size_t queued = scheduler->getTasksSize();
    EXPECT_EQ(queued, 1u);
    // A task that still ran would touch the destroyed door (ASan reports it).
    door.reset();
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    run();
}

}  // namespace
}  // namespace common
