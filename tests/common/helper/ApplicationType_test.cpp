/*
 * Checks three small helpers against fixed expectations. A table of role numbers, in and out of
 * range, is cast to the enum and run through the lookups, so a changed name, UI role, executable
 * or process name is reported with its number. The console user is read from a seat file under a
 * temporary system root, and the delegate holder is taken through set, replace and clear.
 */
#include "common/application/IApplication.h"
#include "common/helper/ApplicationType.h"
#include "common/helper/HelperClient.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>


namespace helper {
namespace {

// ToString answers an unnamed value with a null pointer, which a std::string must not be built
// from. The marker makes values such as 0 and 12 comparable with the rest of the table.
std::string name(int value) {
    const char* text = ToString(static_cast<ApplicationType>(value));
    return text == nullptr ? "<null>" : text;
}

TEST(ApplicationType, NamesAndRelatedRoles) {
    // The numbers run without a gap from 0 to 12, with -1 below the range. The UI relation goes
    // one way: 1 leads to AttendedUi, while 2, which is AttendedUi, leads to Unknown.
    const struct {
        int value;
        const char* text;
        ApplicationType ui;
        const char* executable;
        const wchar_t* process;
    } cases[] = {
        {0, "<null>", ApplicationType::Unknown, "", L""},
        {1, "Attended", ApplicationType::AttendedUi, "SolvaneRemoteSupportDaemon", L"SolvaneRemoteSupport"},
        {2, "AttendedUi", ApplicationType::Unknown, "SolvaneRemoteSupport", L""},
        {3, "ProcessChecker", ApplicationType::Unknown, "", L""},
        {4, "Unattended", ApplicationType::UnattendedUi, "KelvoroRemoteSupportUnattendedDaemon",
         L"KelvoroRemoteSupportUnattended"},
        {5, "UnattendedUi", ApplicationType::Unknown, "KelvoroRemoteSupportUnattended", L""},
        {6, "CustomerAttendedApp", ApplicationType::CustomerAttendedAppUi, "KelvoroRemoteSupportUnattendedDaemon",
         L""},
        {7, "CustomerAttendedAppUi", ApplicationType::Unknown, "KelvoroRemoteSupportUnattended", L""},
        {8, "LoggerProcess", ApplicationType::Unknown, "", L"SolvaneRemoteSupportLoggerProcess"},
        {9, "ComponentTest", ApplicationType::Unknown, "", L""},
        {10, "UnattendedUpdater", ApplicationType::Unknown, "", L""},
        {11, "MAX", ApplicationType::Unknown, "", L""},
        {12, "<null>", ApplicationType::Unknown, "", L""},
        {-1, "<null>", ApplicationType::Unknown, "", L""},
    };
    for (const auto& c : cases) {
        const auto type = static_cast<ApplicationType>(c.value);
        EXPECT_EQ(name(c.value), c.text) << c.value;
        EXPECT_EQ(GetUiForApplicationType(type), c.ui) << c.value;
        EXPECT_EQ(GetApplicationName(type), c.executable) << c.value;
        EXPECT_EQ(HelperClient::getProcessName(type), c.process) << c.value;
    }
}

TEST(HelperClient, ConsoleUserComesFromTheActiveSeat) {
    testsupport::TempDir root;
    testsupport::ScopedSystemRoot scoped(root.path());
    EXPECT_EQ(HelperClient::GetActiveUserId(), HelperClient::kNoConsoleUser);
    EXPECT_EQ(HelperClient::GetActiveUserId(), HelperClient::kNoConsoleUser);

    // The key has to match as a whole: ACTIVE=c2 begins like ACTIVE_UID but must not supply the
    // value.
    root.write("run/systemd/seats/seat0", "# comment\nSTATE=online\nACTIVE=c2\nACTIVE_UID=1000\n");
    EXPECT_EQ(HelperClient::GetActiveUserId(), 1000u);

    // One stray character voids the entry; the leading 10 is not taken as a user id.
    root.write("run/systemd/seats/seat0", "ACTIVE_UID=10x0\n");
    EXPECT_EQ(HelperClient::GetActiveUserId(), HelperClient::kNoConsoleUser);
}

struct RecordingDelegate : common::IApplicationDelegate {
    void applicationQuit() override {}
    void applicationRestartNeeded() override {}
};

TEST(Delegate, HoldsOnePointerWithoutOwningIt) {
    common::Delegate<common::IApplicationDelegate> holder;
    EXPECT_FALSE(holder.hasDelegate());
    EXPECT_EQ(holder.getDelegate(), nullptr);
    RecordingDelegate first, second;
    holder.setDelegate(&first);
    // The second pointer replaces the first. Both delegates live on the stack, so a holder that
    // deleted what it drops would break here.
    holder.setDelegate(&second);
    EXPECT_TRUE(holder.hasDelegate());
    EXPECT_EQ(holder.getDelegate(), &second);
    holder.setDelegate(nullptr);
    EXPECT_FALSE(holder.hasDelegate());
}

}  // namespace
}  // namespace helper
