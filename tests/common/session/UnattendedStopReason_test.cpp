/*
 * Drives one table of reason numbers through the unattended stop reason. Each number is cast to
 * the enum and wrapped in an UnattendedStopReason, whose name and flags are compared with the row.
 * The same object is then turned into an attended reason, which must have the row's attended type
 * and the flags that an AttendedStopReason built directly from that type has.
 */
#include "common/session/UnattendedStopReason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::AttendedStopReasonType;
using common::UnattendedStopReason;
using common::UnattendedStopReasonType;

// Each reason's name, what it asks of the end of the daemon, and how a
// remote session running inside the daemon ends with it.
TEST(UnattendedStopReasonTest, FlagsAndTheAttendedReasonFollowFromTheType) {
    struct Case {
        // A plain number rather than the enum, so that a row can hold -1 as well.
        int type;
        const char* name;
        bool uninstall;
        bool cleanup;
        bool noRestart;
        AttendedStopReasonType attended;
    };
    // Only 3 asks for an uninstall and a cleanup. noRestart is set for 3 and 8, so a system
    // shutdown holds back the restart without removing anything. Attended types other than Normal
    // belong to 3, 6, 7 and 8.
    const Case cases[] = {
        {0, "None", false, false, false, AttendedStopReasonType::Normal},
        {1, "InitFailed", false, false, false, AttendedStopReasonType::Normal},
        {2, "UpdateRequest", false, false, false, AttendedStopReasonType::Normal},
        {3, "UninstallRequest", true, true, true, AttendedStopReasonType::CustomerClose},
        {4, "CustomerCancelledProxyAuthentication", false, false, false, AttendedStopReasonType::Normal},
        {5, "ForcedSessionTakeover", false, false, false, AttendedStopReasonType::Normal},
        {6, "SessionChange", false, false, false, AttendedStopReasonType::SessionChange},
        {7, "SignedOut", false, false, false, AttendedStopReasonType::SignOut},
        {8, "SystemShutdown", false, false, true, AttendedStopReasonType::CustomerReboot},
        {9, "ProcessCheckerInitiatedStop", false, false, false, AttendedStopReasonType::Normal},
        {10, "Unknown", false, false, false, AttendedStopReasonType::Normal},
        {-1, "Unknown", false, false, false, AttendedStopReasonType::Normal},
    };
    for (const Case& test : cases) {
        const auto type = static_cast<UnattendedStopReasonType>(test.type);
        const UnattendedStopReason copy = UnattendedStopReason(type);
        EXPECT_EQ(std::string(common::toString(type)), test.name) << test.type;
        EXPECT_EQ(copy.type(), type);
        EXPECT_EQ(copy.uninstall(), test.uninstall) << test.name;
        EXPECT_EQ(copy.cleanup(), test.cleanup) << test.name;
        EXPECT_EQ(copy.noRestart(), test.noRestart) << test.name;
        const auto attended = common::toAttendedStopReason(copy);
        EXPECT_EQ(attended.type(), test.attended) << test.name;
        // The attended reason carries its own type's flags.
        const common::AttendedStopReason own(test.attended);
        // Compared with a fresh object and not with the row, whose flags describe the unattended
        // reason.
        EXPECT_EQ(attended.uninstall(), own.uninstall()) << test.name;
        EXPECT_EQ(attended.noRestart(), own.noRestart()) << test.name;
    }
}

}  // namespace
