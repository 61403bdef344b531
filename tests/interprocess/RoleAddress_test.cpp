#include "interprocess/RoleAddress.h"

#include <gtest/gtest.h>

namespace interprocess {
namespace {

using helper::ApplicationType;

TEST(RoleAddress, AnAddressIsARolesNameOrItsNameWithASessionId) {
    const struct {
        const char* address;
        ApplicationType role;
    } cases[] = {
        {"Attended", ApplicationType::Attended},
        {"AttendedUi", ApplicationType::AttendedUi},
        {"AttendedUi-501", ApplicationType::AttendedUi},
        {"UnattendedUi", ApplicationType::UnattendedUi},
        {"UnattendedUpdater", ApplicationType::UnattendedUpdater},
        {"CustomerAttendedAppUi", ApplicationType::CustomerAttendedAppUi},
        {"AttendedUiX", ApplicationType::Unknown},
        {"AttendedUi-", ApplicationType::Unknown},
        {"AttendedUi-50a", ApplicationType::Unknown},
        {"attended", ApplicationType::Unknown},
        {"MAX", ApplicationType::Unknown},
        {"", ApplicationType::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roleOfAddress(c.address), c.role) << c.address;
    }
    EXPECT_FALSE(isAddressOfRole("AttendedUi", ApplicationType::Attended));
    EXPECT_FALSE(isAddressOfRole("UnattendedUpdater", ApplicationType::Unattended));
    EXPECT_FALSE(isAddressOfRole("Attended", ApplicationType::Unknown));
    EXPECT_TRUE(isAddressOfRole("Unattended-0", ApplicationType::Unattended));
}

}  // namespace
}  // namespace interprocess
