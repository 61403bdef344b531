#include "qtplatform/LogRateLimit.h"
#include "qtplatform/RestartLimiter.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Decision = RestartLimiter::Decision;

TEST(LogRateLimit, OncePerPeriodFromTheLastReportLetThrough) {
    auto clock = std::make_shared<testsupport::ManualClock>();
    LogRateLimit limit(clock, 30min);
    EXPECT_TRUE(limit.allow());
    for (int i = 0; i < 179; ++i) {  // an error every 10 s for 29 min 50 s
        clock->advance(10s);
        EXPECT_FALSE(limit.allow());
    }
    clock->advance(10s);  // exactly 30 min: still within
    EXPECT_FALSE(limit.allow());
    clock->advance(1ms);
    EXPECT_TRUE(limit.allow());
    clock->advance(10s);
    EXPECT_FALSE(limit.allow());
}

// Stops at the given times (ms from the start); what the limiter decides.
std::vector<Decision> decisions(RestartLimiter& limiter, testsupport::ManualClock& clock,
                                const std::vector<int>& stopTimesMs) {
    std::vector<Decision> result;
    auto start = clock.now();
    for (int at : stopTimesMs) {
        clock.advance(start + std::chrono::milliseconds(at) - clock.now());
        result.push_back(limiter.onStopped());
    }
    return result;
}

TEST(RestartLimiter, ThreeRestartsInTheWindowThenAPauseThenAFreshCount) {
    auto clock = std::make_shared<testsupport::ManualClock>();
    RestartLimiter limiter(clock);
    // A child that crashes at once: started 4 times, then paused.
    EXPECT_EQ(decisions(limiter, *clock, {0, 10, 20, 30, 40}),
              (std::vector<Decision>{Decision::Restart, Decision::Restart, Decision::Restart, Decision::Pause,
                                     Decision::Pause}));
    limiter.pauseEnded();
    EXPECT_EQ(decisions(limiter, *clock, {300000, 300010, 300020, 300030}),
              (std::vector<Decision>{Decision::Restart, Decision::Restart, Decision::Restart, Decision::Pause}));
}

TEST(RestartLimiter, AnExpiredWindowResetsTheCountAndTheNextStopOpensANewOne) {
    auto clock = std::make_shared<testsupport::ManualClock>();
    RestartLimiter limiter(clock);
    // A child that stops every 15 s is restarted every time.
    EXPECT_EQ(decisions(limiter, *clock, {0, 15000, 30000, 45000, 60000, 75000}),
              std::vector<Decision>(6, Decision::Restart));

    RestartLimiter fresh(clock);
    bool windowStarted = false;
    EXPECT_EQ(fresh.onStopped(&windowStarted), Decision::Restart);
    EXPECT_TRUE(windowStarted);
    clock->advance(10001ms);
    // Expired: count back to 0 (this restart makes it 1), no window now ...
    EXPECT_EQ(fresh.onStopped(&windowStarted), Decision::Restart);
    EXPECT_FALSE(windowStarted);
    // ... the next stop opens one, and it allows two more restarts.
    EXPECT_EQ(fresh.onStopped(&windowStarted), Decision::Restart);
    EXPECT_TRUE(windowStarted);
    EXPECT_EQ(fresh.onStopped(), Decision::Restart);
    EXPECT_EQ(fresh.onStopped(), Decision::Pause);
}

}  // namespace
