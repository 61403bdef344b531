// The user interfaces' rule for a service out of reach, on a manual steady
// clock: the 10 s run from the first loss after a connection, or from the
// start while there never was one.
#include "common/uihandler/ServiceLossRule.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace common::uihandler {
namespace {

using namespace std::chrono_literals;

TEST(ServiceLossRule, GivesUpOnlyAtTheFirstNoticeMoreThanTenSecondsAfterTheLoss) {
    struct Case {
        const char* what;
        bool connectedFirst;
        std::chrono::microseconds sinceLoss;
        bool givenUp;
    };
    const Case cases[] = {
        {"a service never reached, at 10 s", false, 10s, false},
        {"a service never reached, just after 10 s", false, 10s + 1us, true},
        {"a lost service, at 10 s", true, 10s, false},
        {"a lost service, just after 10 s", true, 10s + 1us, true},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<testsupport::ManualClock>();
        ServiceLossRule rule(clock);
        if (c.connectedFirst) {
            clock->advance(1h);
            rule.connected();
            EXPECT_TRUE(rule.isConnected());
        }
        // Retries within the time do not move the time of the loss.
        EXPECT_FALSE(rule.lost()) << c.what;
        EXPECT_FALSE(rule.isConnected());
        clock->advance(4s);
        EXPECT_FALSE(rule.lost()) << c.what;
        clock->advance(c.sinceLoss - 4s);
        EXPECT_EQ(rule.lost(), c.givenUp) << c.what;
    }
}

TEST(ServiceLossRule, AConnectionInBetweenStartsTheTimeAgain) {
    auto clock = std::make_shared<testsupport::ManualClock>();
    ServiceLossRule rule(clock);
    clock->advance(9s);
    rule.connected();
    clock->advance(30s);
    EXPECT_FALSE(rule.lost());
    clock->advance(9s);
    rule.connected();
    clock->advance(1s);
    EXPECT_FALSE(rule.lost());
    clock->advance(10s);
    EXPECT_FALSE(rule.lost());
    clock->advance(1ms);
    EXPECT_TRUE(rule.lost());
}

}  // namespace
}  // namespace common::uihandler
