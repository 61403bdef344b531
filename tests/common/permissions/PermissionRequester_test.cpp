/*
 * Drives PermissionRequester with fake macOS permissions and virtual time, so that polls, prompts
 * and the final announcement can be followed step by step. Construction checks the permissions
 * once, startCheckingPermissions begins the polls, and advancing the scheduler runs them. Between
 * advances the tests change the fake as a user would change the system settings. Results are read
 * from the recorded callbacks, the count of AllPermissionsGranted posts, the log and the tasks
 * left in the scheduler. A derived fixture takes the grants from a state file instead of the fake.
 */
#include "common/permissions/PermissionRequester.h"

#include "common/events/IEventBus.h"
#include "macos/PrivacyPermissions.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/FakePrivacyPermissions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using Level = ILogger::Level;
using Type = IPermissionRequester::PermissionType;
using Status = IPermissionRequester::PermissionStatus;
using macos::PrivacyPermission;

// Shared set-up for the tests. The member order matters: the subscription's callback writes to
// posts, so posts is declared first and outlives the connection.
class PermissionRequesterTest : public ::testing::Test {
protected:
    // The queue comes from whatever scheduler is current at the call, so a test may replace the
    // scheduler first. The callback is attached after construction, so it cannot record anything
    // the constructor does.
    std::unique_ptr<PermissionRequester> makeRequester() {
        auto requester = std::make_unique<PermissionRequester>(scheduler->getTaskQueue("PermissionRequester"));
        requester->setUiNotifierCallbacksForPermissions(
            [this](Type type, bool granted) { notified.emplace_back(type, granted); });
        return requester;
    }
    // Ends the capture before counting, so it belongs at the end of a test, when everything to be
    // counted has been logged.
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::FakePrivacyPermissions> fake = std::make_shared<testsupport::FakePrivacyPermissions>();
    testsupport::ScopedPrivacyPermissions installed{fake};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    int posts = 0;
    boost::signals2::scoped_connection subscription = events::IEventBus::instance().subscribe<events::AllPermissionsGranted>(
        [this](const std::shared_ptr<events::AllPermissionsGranted>&) { ++posts; });
    std::vector<std::pair<Type, bool>> notified;
};

TEST_F(PermissionRequesterTest, TheMacOSVersionChoosesTheList) {
    const struct {
        macos::SystemVersion version;
        std::vector<Type> expected;
    } cases[] = {
        {{10, 13, 6}, {}},
        {{10, 14, 0}, {Type::Accessibility}},
        {{10, 15, 0}, {Type::ScreenRecording, Type::Accessibility}},
        {{12, 1, 0}, {Type::ScreenRecording, Type::Accessibility}},
    };
    for (const auto& c : cases) {
        // The version must be in place before the requester is built, because the constructor
        // chooses the list.
        testsupport::ScopedSystemVersion version(c.version);
        // The count runs on through the whole loop, so each case looks at the difference.
        const int postsBefore = posts;
        auto requester = makeRequester();
        std::vector<Type> types;
        for (const auto& permission : requester->getPermissions()) {
            types.push_back(permission.type);
            EXPECT_EQ(permission.status, Status::Denied);  // checked once, nothing requested
            EXPECT_FALSE(permission.requested);
        }
        EXPECT_EQ(types, c.expected) << c.version.major << "." << c.version.minor;
        // Nothing to grant: announced at once, during construction.
        EXPECT_EQ(requester->areAllPermissionsGranted(), c.expected.empty());
        EXPECT_EQ(posts - postsBefore, c.expected.empty() ? 1 : 0);
    }
    EXPECT_EQ(fake->requests(PrivacyPermission::ScreenRecording) + fake->requests(PrivacyPermission::Accessibility), 0);
    EXPECT_EQ(logged(Level::Info, "Permissions are already granted on startup!"), 1u);
    // Four constructions log this heading, the one with an empty list included. ScreenRecording is
    // then named for 10.15 and 12.1, and Accessibility for those two and 10.14.
    EXPECT_EQ(logged(Level::Debug, "The following permissions needed:"), 4u);
    EXPECT_EQ(logged(Level::Debug, "ScreenRecording"), 2u);
    EXPECT_EQ(logged(Level::Debug, "Accessibility"), 3u);
}

TEST_F(PermissionRequesterTest, RequestsEachPermissionOnceInTurnAndPostsWhenAllAreGranted) {
    auto requester = makeRequester();
    requester->startCheckingPermissions();

    scheduler->advance(2010ms);  // one poll each
    EXPECT_EQ(fake->requests(PrivacyPermission::ScreenRecording), 1);
    // Only one prompt is outstanding at a time: accessibility waits until screen recording is
    // granted.
    EXPECT_EQ(fake->requests(PrivacyPermission::Accessibility), 0);
    scheduler->advance(4000ms);  // still refused: polled, never asked again
    EXPECT_EQ(fake->requests(PrivacyPermission::ScreenRecording), 1);
    EXPECT_EQ(fake->requests(PrivacyPermission::Accessibility), 0);
    // The wait holds back the prompt, not the polling: the construction's check and at least two
    // polls have run by now.
    EXPECT_GE(fake->checks(PrivacyPermission::Accessibility), 3);
    EXPECT_TRUE(notified.empty());

    // The user allows screen recording; accessibility is asked for on its next
    // poll, and the user allows it at the prompt.
    fake->setGranted(PrivacyPermission::ScreenRecording, true);
    // The grant takes effect inside the request, so one poll of accessibility both asks and finds
    // it allowed.
    fake->setGrantOnRequest(PrivacyPermission::Accessibility, true);
    scheduler->advance(2000ms);
    EXPECT_EQ(fake->requests(PrivacyPermission::Accessibility), 1);
    // The order shows that the screen recording poll ran first and cleared the way for the
    // accessibility prompt within the same two seconds.
    EXPECT_EQ(notified, (std::vector<std::pair<Type, bool>>{{Type::ScreenRecording, true}, {Type::Accessibility, true}}));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(requester->areAllPermissionsGranted());

    scheduler->advance(10s);  // both polls have ended
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(logged(Level::Debug, "The status of permission ScreenRecording changed to Granted"), 1u);
    EXPECT_EQ(logged(Level::Debug, "The status of permission Accessibility changed to Granted"), 1u);
}

TEST_F(PermissionRequesterTest, RevokedPermissionIsReportedAgainAndPostedOnlyOnce) {
    auto requester = makeRequester();
    requester->startCheckingPermissions();
    fake->setGranted(PrivacyPermission::ScreenRecording, true);
    scheduler->advance(2010ms);
    // Accessibility is still missing, so the screen recording poll goes on after its own grant and
    // can notice the withdrawal.
    fake->setGranted(PrivacyPermission::ScreenRecording, false);
    scheduler->advance(2000ms);
    EXPECT_EQ(notified, (std::vector<std::pair<Type, bool>>{{Type::ScreenRecording, true},
                                                            {Type::ScreenRecording, false}}));

    // Accessibility is granted first; then screen recording: its task sees
    // everything granted and posts, and so does the accessibility task after it.
    fake->setGranted(PrivacyPermission::Accessibility, true);
    scheduler->advance(2000ms);
    fake->setGranted(PrivacyPermission::ScreenRecording, true);
    // Long enough for both tasks to see the full grant, so a second announcement would show in the
    // count.
    scheduler->advance(6000ms);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
}

TEST_F(PermissionRequesterTest, AlreadyGrantedPermissionsPostDuringConstructionOnly) {
    // Both grants come before construction, so the constructor's single check finds nothing
    // missing and posts before any poll exists.
    fake->setGranted(PrivacyPermission::ScreenRecording, true);
    fake->setGranted(PrivacyPermission::Accessibility, true);
    auto requester = makeRequester();
    EXPECT_EQ(posts, 1);
    requester->startCheckingPermissions();
    scheduler->advance(2010ms);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);  // each task ended on its first run
    EXPECT_EQ(posts, 1);
    // The polls find the same status as the construction did, and only a change is reported.
    EXPECT_TRUE(notified.empty());
}

TEST_F(PermissionRequesterTest, DestroyingTheRequesterDropsItsPolls) {
    auto requester = makeRequester();
    requester->startCheckingPermissions();
    // No time passes between start and reset, so the polls are still waiting when the requester
    // goes.
    requester.reset();
    EXPECT_EQ(fake->requests(PrivacyPermission::ScreenRecording), 0);
    EXPECT_EQ(fake->checks(PrivacyPermission::ScreenRecording), 1);  // the construction's check
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
}

// The permission window closes when everything is granted: its subscriber
// destroys the requester inside the post, from the requester's own task.
TEST_F(PermissionRequesterTest, SubscriberMayDestroyTheRequesterWhenAllAreGranted) {
    std::unique_ptr<PermissionRequester> requester = makeRequester();
    boost::signals2::scoped_connection closing =
        events::IEventBus::instance().subscribe<events::AllPermissionsGranted>(
            [&requester](const std::shared_ptr<events::AllPermissionsGranted>&) { requester.reset(); });
    requester->startCheckingPermissions();
    // Granted only after construction: otherwise the constructor would post before the closing
    // subscription exists, and the requester would not be destroyed from a poll.
    fake->setGranted(PrivacyPermission::ScreenRecording, true);
    fake->setGranted(PrivacyPermission::Accessibility, true);
    scheduler->advance(2010ms);
    // The reset ran while the requester's task was still on the stack, so that task may not touch
    // the requester once the post returns.
    EXPECT_EQ(requester, nullptr);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
}

// The Linux stand-in: the grant comes from the state file in the appdata
// folder, as an end-to-end run would withhold and then grant it.
class PermissionStateFileTest : public PermissionRequesterTest {
protected:
    // The base fixture has already installed its fake when this body runs, so the fake is taken
    // out again here and the state file decides.
    PermissionStateFileTest() {
        macos::setPrivacyPermissions(nullptr);
        macos::setPermissionStateFolder(appdata.path());
    }
    // Runs before appdata is destroyed, so the setting does not outlive the folder it names.
    ~PermissionStateFileTest() override { macos::setPermissionStateFolder(""); }

    testsupport::TempDir appdata;
};

TEST_F(PermissionStateFileTest, PostsOnceForEachVersionListAfterTheFileGrants) {
    for (const macos::SystemVersion& v :
         {macos::SystemVersion{10, 13, 0}, macos::SystemVersion{10, 14, 0}, macos::SystemVersion{10, 15, 0}}) {
        testsupport::ScopedSystemVersion version(v);
        // The last requester's queue was the last one: that run has quit.
        scheduler = testsupport::VirtualTimeScheduler::create();
        // Written before the requester is built, because the constructor already reads the
        // permissions.
        appdata.write("permissions.json", R"({"ScreenRecording": false, "Accessibility": false})");
        const int postsBefore = posts;
        // Before 10.14 nothing is needed, so nothing can be withheld.
        const int postedAtOnce = v.minor < 14 ? 1 : 0;
        auto requester = makeRequester();
        requester->startCheckingPermissions();
        scheduler->advance(10s);
        EXPECT_EQ(posts, postsBefore + postedAtOnce) << v.minor;

        // Accessibility is no longer named, which ends its refusal: 10.14 needs that permission
        // alone and must still reach its post.
        appdata.write("permissions.json", R"({"ScreenRecording": true})");
        scheduler->advance(5s);
        EXPECT_EQ(posts, postsBefore + 1) << v.minor;
        // More polls' worth of time, to show that the announcement is not repeated.
        scheduler->advance(10s);
        EXPECT_EQ(posts, postsBefore + 1) << v.minor;
    }
}

}  // namespace
}  // namespace common
