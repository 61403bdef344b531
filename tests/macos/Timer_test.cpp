/*
 * Runs timers on a run loop with a manual clock that the tests advance, so that seconds pass
 * without waiting and firing times can be compared exactly.
 */
#include "macos/appkit/Timer.h"

#include "support/macos/VirtualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace macos {
namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
protected:
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock()->now() - start);
    }

    // The loop comes first because the installation and the start time are built from it, and it
    // is destroyed after them.
    testsupport::VirtualRunLoop loop;
    testsupport::ScopedApplicationRunLoop installed{loop};
    const testsupport::ManualClock::TimePoint start = loop.clock()->now();
};

TEST_F(TimerTest, ARepeatingTimerLivesOnTheLoopUntilItsBlockInvalidatesIt) {
    std::vector<std::chrono::milliseconds> firings;
    std::weak_ptr<Timer> weak =
        Timer::scheduledTimer(1000ms, true, std::string("count-down"), [&](Timer& timer) {
            EXPECT_EQ(std::any_cast<std::string>(timer.userInfo()), "count-down");
            firings.push_back(elapsed());
            if (firings.size() == 3) {
                // Invalidating from inside the block takes effect at once and stops the firings at
                // 3000 ms, though the clock goes on to 10 seconds.
                timer.invalidate();
                EXPECT_FALSE(timer.isValid());
            }
        });
    // Nobody but the loop holds it.
    EXPECT_FALSE(weak.expired());
    loop.advance(10s);
    EXPECT_EQ(firings, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 3000ms}));
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, AOneShotTimerFiresOnceAndAnInvalidatedOneNever) {
    int once = 0;
    int never = 0;
    auto oneShot = Timer::scheduledTimer(500ms, false, {}, [&](Timer&) { ++once; });
    auto invalidated = Timer::scheduledTimer(500ms, true, {}, [&](Timer&) { ++never; });
    invalidated->invalidate();
    // Five seconds are ten intervals of 500 ms, so a repeating timer still valid would have
    // counted.
    loop.advance(5s);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_EQ(never, 0);
}

}  // namespace
}  // namespace macos
