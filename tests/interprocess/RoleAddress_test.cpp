/*
 * Checks the rules that turn an address string into a role and decide from two addresses whether
 * their owners may exchange messages. The first table maps addresses to roles, with Unknown for
 * whatever is not a well-formed address; a few direct checks then cover isAddressOfRole where it
 * must refuse. The second table applies the same address forms to pairs, so a malformed address on
 * either side also means no talk.
 */
#include "interprocess/RoleAddress.h"

#include <gtest/gtest.h>

namespace interprocess {
namespace {

using helper::ApplicationType;

// Only the user interfaces run in users' login sessions and carry a session
// id in their addresses.
TEST(RoleAddress, AnAddressIsARolesNameOrAUserInterfacesNameWithASessionId) {
    const struct {
        const char* address;
        // Unknown covers several failures: a session id on a role that takes none, trailing text
        // without a dash, an empty or non-numeric id, wrong case and the empty string.
        ApplicationType role;
    } cases[] = {
        {"Attended", ApplicationType::Attended},
        {"AttendedUi", ApplicationType::AttendedUi},
        {"AttendedUi-501", ApplicationType::AttendedUi},
        {"UnattendedUi", ApplicationType::UnattendedUi},
        {"UnattendedUpdater", ApplicationType::UnattendedUpdater},
        {"CustomerAttendedAppUi", ApplicationType::CustomerAttendedAppUi},
        {"UnattendedUi-0", ApplicationType::UnattendedUi},
        {"CustomerAttendedAppUi-77", ApplicationType::CustomerAttendedAppUi},
        {"Attended-501", ApplicationType::Unknown},
        {"Unattended-0", ApplicationType::Unknown},
        {"ProcessChecker-1", ApplicationType::Unknown},
        {"AttendedUiX", ApplicationType::Unknown},
        {"AttendedUi-", ApplicationType::Unknown},
        {"AttendedUi-50a", ApplicationType::Unknown},
        {"attended", ApplicationType::Unknown},
        {"MAX", ApplicationType::Unknown},
        {"", ApplicationType::Unknown},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the streamed address tells
        // which row failed.
        EXPECT_EQ(roleOfAddress(c.address), c.role) << c.address;
    }
    // "AttendedUi" begins with "Attended", and "UnattendedUpdater" with "Unattended": the whole
    // role name has to match, not a prefix.
    EXPECT_FALSE(isAddressOfRole("AttendedUi", ApplicationType::Attended));
    EXPECT_FALSE(isAddressOfRole("UnattendedUpdater", ApplicationType::Unattended));
    // A valid address does not match Unknown. The next check is the reverse: "Unattended-0"
    // resolves to Unknown because of its id, so it is not an address of Unattended either.
    EXPECT_FALSE(isAddressOfRole("Attended", ApplicationType::Unknown));
    EXPECT_FALSE(isAddressOfRole("Unattended-0", ApplicationType::Unattended));
}

TEST(RoleAddress, OnlyAServiceAndItsUserInterfaceOrTheProcessCheckerTalk) {
    const struct {
        // The role counts, not the string: "AttendedUi-501" may talk to "Attended" just as
        // "AttendedUi" may, while "AttendedUi-7" and "AttendedUi" differ as text but share a role
        // and are refused.
        const char* sender;
        const char* own;
        bool talks;
    } cases[] = {
        {"AttendedUi", "Attended", true},
        {"Attended", "AttendedUi", true},
        {"AttendedUi-501", "Attended", true},
        {"UnattendedUi", "Unattended", true},
        {"Unattended", "UnattendedUi", true},
        {"CustomerAttendedAppUi", "CustomerAttendedApp", true},
        {"CustomerAttendedApp", "CustomerAttendedAppUi", true},
        {"ProcessChecker", "Unattended", true},
        {"ProcessChecker", "Attended", true},
        {"Unattended", "ProcessChecker", true},
        // Its own role: a forged sender.
        {"Attended", "Attended", false},
        {"AttendedUi-7", "AttendedUi", false},
        // Roles that never talk to each other.
        {"UnattendedUi", "Attended", false},
        {"AttendedUi", "Unattended", false},
        {"LoggerProcess", "Attended", false},
        {"UnattendedUpdater", "Unattended", false},
        {"ProcessChecker", "AttendedUi", false},
        // No role at all.
        {"Attended-5", "AttendedUi", false},
        {"AttendedUiX", "Attended", false},
        {"", "Attended", false},
        {"AttendedUi", "Nobody", false},
    };
    for (const auto& c : cases) {
        // The sender comes first, the receiver's own address second. Allowed pairs are mostly
        // listed in both directions, since either end can be the one that receives.
        EXPECT_EQ(mayTalkTo(c.sender, c.own), c.talks) << c.sender << " to " << c.own;
    }
}

}  // namespace
}  // namespace interprocess
