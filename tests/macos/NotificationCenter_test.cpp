/*
 * Checks which observers a post reaches, what happens when observers come and go during a
 * delivery, and how the session dictionary follows the lock notifications. Delivery is
 * synchronous: the observers have run by the time post returns, so each result is read straight
 * after it. The first two tests use a centre of their own, while the last works on the shared ones
 * and has to take its observer out again.
 */
#include "macos/NotificationCenter.h"
#include "macos/SessionDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace macos {
namespace {

TEST(NotificationCenter, DeliversByNameAndObjectInOrder) {
    auto center = INotificationCenter::create();
    std::vector<std::string> heard;
    // Only the addresses matter: the two hold equal values and still count as different objects.
    const int first = 0;
    const int second = 0;
    // An observer with a null object hears posts from any sender; one with an object hears only
    // posts that carry it. So &first reaches both "changed" observers, while &second and the null
    // sender reach this one alone.
    center->addObserver("changed", nullptr, [&](const Notification&) { heard.push_back("any"); });
    center->addObserver("changed", &first, [&](const Notification&) { heard.push_back("first"); });
    center->addObserver("other", nullptr, [&](const Notification&) { heard.push_back("other"); });
    center->post({"changed", &first, {}});
    center->post({"changed", &second, {}});
    center->post({"changed", nullptr, {}});
    EXPECT_EQ(heard, (std::vector<std::string>{"any", "first", "any", "any"}));
    EXPECT_EQ(center->observerCount("changed"), 2u);
}

TEST(NotificationCenter, AnObserverRemovedDuringADeliveryIsNotCalledAndOneAddedHearsTheNextPost) {
    auto center = INotificationCenter::create();
    std::vector<std::string> heard;
    // Declared ahead of the first observer so that its lambda can refer to it. The real id is
    // stored before the first post, which is when the lambda reads it.
    INotificationCenter::ObserverId second = 0;
    center->addObserver("n", nullptr, [&](const Notification&) {
        heard.push_back("first");
        center->removeObserver(second);
        center->addObserver("n", nullptr, [&](const Notification&) { heard.push_back("added"); });
    });
    second = center->addObserver("n", nullptr, [&](const Notification&) { heard.push_back("second"); });
    center->post({"n", nullptr, {}});
    EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
    heard.clear();
    center->removeObserver(12345);  // unknown: ignored
    center->post({"n", nullptr, {}});
    // The first observer adds yet another one during this post, but that one has to wait as well,
    // so "added" appears once.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

TEST(SessionDictionary, TheLockStateStartsFromTheSettingAndFollowsTheDistributedNotifications) {
    setScreenLockedAtStart(true);
    // The lock shows in whether the key is there at all: the count is 1 when locked and 0 when
    // unlocked.
    EXPECT_EQ(copyCurrentSessionDictionary()->count(kSessionScreenIsLockedKey), 1u);
    // Only the distributed centre's lock notifications tell of the lock.
    workspaceNotificationCenter().post({kScreenIsUnlockedNotification, nullptr, {}});
    EXPECT_EQ(copyCurrentSessionDictionary()->count(kSessionScreenIsLockedKey), 1u);

    std::vector<std::size_t> seenByObservers;
    const auto id = distributedNotificationCenter().addObserver(kScreenIsUnlockedNotification, nullptr,
                                                                [&](const Notification&) {
        seenByObservers.push_back(copyCurrentSessionDictionary()->count(kSessionScreenIsLockedKey));
    });
    distributedNotificationCenter().post({kScreenIsUnlockedNotification, nullptr, {}});
    EXPECT_EQ(seenByObservers, (std::vector<std::size_t>{0}));  // the state moved before they heard it
    distributedNotificationCenter().post({kScreenIsLockedNotification, nullptr, {}});
    EXPECT_EQ(copyCurrentSessionDictionary()->count(kSessionScreenIsLockedKey), 1u);
    // The shared centre outlives this test and the lambda refers to a local vector, so a later
    // unlock post would write to a dead object if the observer stayed.
    distributedNotificationCenter().removeObserver(id);
}

}  // namespace
}  // namespace macos
