/*
 * Checks a table of stop reasons against the name and the three flags that the class derives from
 * each type. Every row goes through the same path: number to enum, enum to reason, reason to copy,
 * and the copy is what gets questioned.
 */
#include "common/session/AttendedStopReason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::AttendedStopReason;
using common::AttendedStopReasonType;

// What the end of the process does for each reason: unregister the role,
// delete its files, and whether a session run inside the daemon may start
// again.
TEST(AttendedStopReasonTest, TheFlagsFollowFromTheType) {
    struct Case {
        int type;
        const char* name;
        bool uninstall;
        bool cleanup;
        bool noRestart;
    };
    // The flags are independent of each other: 9 unregisters but keeps the files, 11 only
    // unregisters, and 4 only prevents a restart. The row for -1 shows that a number outside the
    // list is named "Unknown" and sets no flag.
    const Case cases[] = {
        {0, "None", false, false, false},
        {1, "Normal", false, false, false},
        {2, "InitFailed", true, true, false},
        {3, "RcFailed", false, false, false},
        {4, "CustomerReboot", false, false, true},
        {5, "AgentRebootRequest", false, false, true},
        {6, "CustomerClose", true, true, true},
        {7, "CustomerCancelledProxyAuthentication", false, false, false},
        {8, "TechnicianClose", true, true, true},
        {9, "RestartAsService", true, false, true},
        {10, "TestSessionRestart", false, false, false},
        {11, "ForcedSessionTakeover", true, false, false},
        {12, "SessionChange", false, false, false},
        {13, "SignOut", false, false, false},
        {14, "ProcessCheckerInitiatedStop", false, false, false},
        {15, "Unknown", false, false, false},
        {-1, "Unknown", false, false, false},
    };
    for (const Case& test : cases) {
        const auto type = static_cast<AttendedStopReasonType>(test.type);
        const AttendedStopReason reason(type);
        const AttendedStopReason copy = reason;
        EXPECT_EQ(std::string(common::toString(type)), test.name) << test.type;
        // The type is kept as given, even for -1.
        EXPECT_EQ(copy.type(), type);
        EXPECT_EQ(copy.uninstall(), test.uninstall) << test.name;
        EXPECT_EQ(copy.cleanup(), test.cleanup) << test.name;
        EXPECT_EQ(copy.noRestart(), test.noRestart) << test.name;
    }
}

}  // namespace
