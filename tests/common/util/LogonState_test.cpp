/*
 * Checks the name of each logon state from 0 to 4, and that a number outside them, -1, also reads
 * as "Undefined".
 */
#include "common/util/LogonState.h"

#include <gtest/gtest.h>

#include <string>

namespace common::util {
namespace {

TEST(LogonState, NamesKnownStatesAndRejectsOthers) {
    const struct {
        int value;
        const char* name;
    } cases[] = {
        {0, "Unknown"}, {1, "None"}, {2, "Lock"}, {3, "Logon"}, {4, "Undefined"}, {-1, "Undefined"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(toString(static_cast<LogonState>(c.value))), c.name) << c.value;
    }
}

}  // namespace
}  // namespace common::util
