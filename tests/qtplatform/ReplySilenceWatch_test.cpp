#include "qtplatform/ReplySilenceWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case: a time-out of 3 looks, and what happened before each look
// ('m': something moved, '.': nothing), with the look that first finds the
// transfer silent (0: none does).
struct Case {
    std::string name;
    std::string looks;
    std::size_t silentAt;
};

TEST(SilenceCount, OnlyLooksCoveringTheWholeTimeOutWithNothingMovedEndTheTransfer) {
    const std::vector<Case> cases = {
        {"a transfer that never moves ends at the time-out", "...", 3},
        {"one that keeps moving never ends", "mmmmmmmmm", 0},
        {"a move resets the count", "..m...", 6},
        {"a move in the last moment before the time-out saves it", "..m..m..", 0},
        {"a slow transfer moving once per look but one never ends", "m.m.m.m.m.", 0},
    };
    for (const Case& c : cases) {
        SilenceCount count(3000, 1000);
        std::size_t silentAt = 0;
        for (std::size_t i = 0; i < c.looks.size() && silentAt == 0; ++i) {
            if (c.looks[i] == 'm') {
                count.moved();
            }
            silentAt = count.look() ? i + 1 : 0;
        }
        EXPECT_EQ(silentAt, c.silentAt) << c.name;
    }
}

TEST(SilenceCount, AResetStartsTheCountAgainForTheNextReply) {
    SilenceCount count(2000, 1000);
    EXPECT_FALSE(count.look());
    count.moved();
    count.reset();
    // Neither the first reply's silence nor its last move carries over.
    EXPECT_FALSE(count.look());
    EXPECT_TRUE(count.look());
}

}  // namespace
