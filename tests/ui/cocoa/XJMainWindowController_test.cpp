/*
 * Drives the legacy status window through its buttons, sheets and the Quit menu item, and checks
 * what comes back through callbacks. The fixture has the delegate build the window and counts the
 * close requests it passes on. Sheets are answered by clicking their buttons, or left alone while
 * virtual time is advanced, so a ten-second count-down takes no real waiting and its ticks fall at
 * exact moments. The same clock shows that callbacks do not run a second time after a sheet has
 * gone.
 */
#include "ui/cocoa/XJMainWindowController.h"

#include "macos/appkit/Application.h"
#include "macos/appkit/MenuResource.h"
#include "ui/cocoa/XJAppDelegate.h"

#include "support/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;

// The legacy window as the application delegate makes it from the bundle's
// resources, on virtual time.
class LegacyWindowTest : public ::testing::Test {
protected:
    // Registers the class and loads the menu before asking for the delegate, which then makes the
    // window in the Legacy style. The cast gives the tests the concrete class with its buttons and
    // status text.
    LegacyWindowTest() {
        XJAppDelegate::registerClass();
        EXPECT_TRUE(macos::loadMenuResource("XJMainMenu"));
        delegate = std::dynamic_pointer_cast<XJAppDelegate>(macos::Application::shared().delegate());
        window = std::dynamic_pointer_cast<XJMainWindowController>(
            delegate->createMainWindowController("en", MainWindowStyle::Legacy));
        // Set before a test acts, so closeRequests starts from 0 and counts what the window passes
        // on from its first click.
        window->setCloseRequestWithCallback([this] { ++closeRequests; });
    }

    // Returns null while no sheet is attached. sheetButton and sheetText dereference the result,
    // so they may be called only while a sheet is up.
    macos::Window* sheet() { return window->window()->attachedSheet(); }
    // Buttons are numbered from 1, so sheetButton(2) looks up the view "button2". The shared
    // pointer lets a test keep a button after its sheet has closed.
    std::shared_ptr<macos::Button> sheetButton(int number) {
        return std::dynamic_pointer_cast<macos::Button>(sheet()->findView("button" + std::to_string(number)));
    }
    std::string sheetText(const char* view) {
        return std::dynamic_pointer_cast<macos::TextField>(sheet()->findView(view))->stringValue();
    }

    testsupport::UiFixture ui;
    std::shared_ptr<XJAppDelegate> delegate;
    std::shared_ptr<XJMainWindowController> window;
    int closeRequests = 0;
};

// Covers the window at rest. The mode picks the status text, 32 with the permission requester and
// 53 without, and the hide button miniaturizes the window rather than closing it.
TEST_F(LegacyWindowTest, ShowsItsTextsFloatingInFrontAndItsStatusByMode) {
    ASSERT_NE(window->window(), nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->window()->isKeyWindow());
    EXPECT_EQ(window->window()->level(), macos::kFloatingWindowLevel);
    EXPECT_TRUE(macos::Application::shared().isActive());
    EXPECT_EQ(window->stopSharing()->title(), "text 41");
    // Sizing has to follow the translated title, whose length differs from one language to
    // another.
    EXPECT_TRUE(window->stopSharing()->isSizedToFit());
    EXPECT_EQ(window->hide()->title(), "text 34");
    EXPECT_TRUE(window->hide()->isSizedToFit());

    window->setStatusWithPermissionRequesterMode(true);
    EXPECT_EQ(window->statusText()->stringValue(), "text 32");
    window->setStatusWithPermissionRequesterMode(false);
    EXPECT_EQ(window->statusText()->stringValue(), "text 53");
    window->setTitleWithTitle("Quillön");
    EXPECT_EQ(window->window()->title(), "Quillön");

    window->hide()->performClick();
    EXPECT_TRUE(window->window()->isMiniaturized());
}

TEST_F(LegacyWindowTest, APermissionSheetLeftAloneCountsDownAndDeclinesOnceAtTenSeconds) {
    const struct {
        const char* name;
        // A pointer to the member function lets both permission sheets run through the same steps;
        // they differ only in their texts.
        void (XJMainWindowController::*show)(::ui::MainWindowControllerProtocol::AcceptedCallback);
        const char* message;
        const char* informative;
        const char* accept;
    } cases[] = {
        {"unattended", &XJMainWindowController::showUnattendedPermissionWithCallback, "text 74", "text 52", "text 80"},
        {"file browser", &XJMainWindowController::showFileBrowserPermissionWithCallback, "text 72", "", "text 89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> answers;
        ((*window).*c.show)([&](bool accepted) { answers.push_back(accepted); });
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(sheetText("messageText"), c.message);
        EXPECT_EQ(sheetText("informativeText"), c.informative);
        EXPECT_EQ(sheetButton(1)->title(), c.accept);
        EXPECT_EQ(sheetButton(2)->title(), "text 5");
        EXPECT_EQ(std::dynamic_pointer_cast<macos::ImageView>(sheet()->findView("icon"))->image(),
                  macos::kImageNameApplicationIcon);

        // Held by its own pointer because the sheet is gone after the tenth tick, while the
        // button's title is still read after that.
        const auto second = sheetButton(2);
        // One tick a second: after the first the title is "text 5 (9)", after the tenth "text 5
        // (0)". Before the tenth tick the sheet must be up and no answer given.
        for (int count = 9; count >= 0; --count) {
            ui.loop().advance(1s);
            EXPECT_EQ(second->title(), "text 5 (" + std::to_string(count) + ")");
            if (count > 0) {
                EXPECT_TRUE(answers.empty());
                EXPECT_NE(sheet(), nullptr);
            }
        }
        EXPECT_EQ(sheet(), nullptr);
        // Compares the whole list, so a second answer would fail as well as a wrong one.
        EXPECT_EQ(answers, std::vector<bool>{false});
        // Five more seconds show that the counting stopped: the title stays at 0 and no further
        // answer arrives.
        ui.loop().advance(5s);
        EXPECT_EQ(second->title(), "text 5 (0)");
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(LegacyWindowTest, AcceptedEarlyTheLateTicksChangeNothingNotEvenTheNextSheet) {
    std::vector<bool> answers;
    window->showUnattendedPermissionWithCallback([&](bool accepted) { answers.push_back(accepted); });
    // Three ticks pass before the click, so seven seconds of the count-down are left when the
    // sheet is accepted.
    ui.loop().advance(3s);
    EXPECT_TRUE(sheetButton(1)->performClick());
    EXPECT_EQ(answers, std::vector<bool>{true});

    // The count-down runs on behind a sheet shown after it.
    std::vector<bool> cancelled;
    window->showEndSessionConfirmationWithCallback([&](bool value) { cancelled.push_back(value); });
    // Kept to compare identity: the same sheet must still be attached afterwards, not just some
    // sheet.
    macos::Window* confirmation = sheet();
    // Ten seconds reach past the seven that were left, so the moment at which the old count-down
    // would have declined lies inside this step.
    ui.loop().advance(10s);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(sheet(), confirmation);
    EXPECT_TRUE(cancelled.empty());
}

// Both orders are tried at the ten-second mark, and the one that comes first decides: {true} when
// the user clicks first, {false} when the count-down does.
TEST_F(LegacyWindowTest, EachCompletionRunsOnceWhenTheCountDownAndTheUserMeetOnOneTick) {
    for (const bool userFirst : {true, false}) {
        SCOPED_TRACE(userFirst ? "the user first" : "the count-down first");
        std::vector<bool> answers;
        window->showFileBrowserPermissionWithCallback([&](bool accepted) { answers.push_back(accepted); });
        const auto accept = sheetButton(1);
        // Stops one millisecond short of the tenth tick, so the next millisecond brings it.
        ui.loop().advance(10s - 1ms);
        if (userFirst) {
            // The click is queued before the clock moves, so it is handled ahead of the tick that
            // falls in the same step.
            ui.loop().post([accept] { accept->performClick(); });
            ui.loop().advance(1ms);
        } else {
            ui.loop().advance(1ms);
            // The count-down has already closed the sheet, so this click reaches a button kept
            // alive only by the pointer taken earlier, and it must add no second answer.
            accept->performClick();
        }
        ui.loop().advance(3s);
        EXPECT_EQ(answers, std::vector<bool>{userFirst});
    }
}

// The second button dismisses the sheet and leaves the count at 0; the first passes on one close
// request.
TEST_F(LegacyWindowTest, TheEndSessionSheetsFirstButtonAsksToCloseTheSecondNothing) {
    window->stopSharing()->performClick();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheetText("messageText"), "text 93");
    EXPECT_EQ(sheetText("informativeText"), "text 98");
    EXPECT_EQ(sheetButton(1)->title(), "text 43");
    EXPECT_EQ(sheetButton(2)->title(), "text 121");
    sheetButton(2)->performClick();
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(sheet(), nullptr);

    // The close button asks the same and never closes the window.
    EXPECT_FALSE(window->window()->performClose());
    EXPECT_TRUE(window->window()->isVisible());
    sheetButton(1)->performClick();
    EXPECT_EQ(closeRequests, 1);
    ui.loop().advance(15s);  // no count-down on this one
    EXPECT_EQ(closeRequests, 1);

    // A forced close skips the question: the count goes from 1 to 2 with no sheet shown.
    window->forceCloseWindow();
    EXPECT_EQ(closeRequests, 2);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(LegacyWindowTest, TheProxySheetReportsWhatItsFieldsHold) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "accepted");
        // Starts as the opposite of the expected value, so the check below fails if the callback
        // does not run.
        bool wasCancelled = !cancel;
        std::string user;
        std::string password;
        window->showProxyCredentialsDialogWithProxyUrl(
            "proxy.example:3128", "jürgen", "old",
            [&](bool cancelled, const std::string& givenUser, const std::string& givenPassword) {
                wasCancelled = cancelled;
                user = givenUser;
                password = givenPassword;
            });
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(sheetText("messageText"), "text 61 proxy.example:3128");
        EXPECT_EQ(sheetButton(1)->title(), "text 120");
        EXPECT_EQ(sheetButton(2)->title(), "text 3");
        // The fields are filled once the view is loaded, on the loop's next
        // turn.
        ui.loop().runPending();
        EXPECT_EQ(sheetText("labelUsername"), "text 95");
        EXPECT_EQ(sheetText("labelPassword"), "text 38");
        EXPECT_EQ(sheetText("inputUsername"), "jürgen");
        EXPECT_EQ(sheetText("inputPassword"), "old");

        // The fields are overwritten so that the reported values can only come from them and not
        // from the arguments given to the dialog.
        std::dynamic_pointer_cast<macos::TextField>(sheet()->findView("inputUsername"))->setStringValue("zoë");
        std::dynamic_pointer_cast<macos::TextField>(sheet()->findView("inputPassword"))->setStringValue("nëu");
        sheetButton(cancel ? 2 : 1)->performClick();
        EXPECT_EQ(wasCancelled, cancel);
        // The typed text is reported in the cancelled case too, so the receiver has to look at the
        // flag before using it.
        EXPECT_EQ(user, "zoë");
        EXPECT_EQ(password, "nëu");
    }
}

// Four ways of closing are tried after suppression, and none brings up a sheet or a close request.
// Only forceCloseWindow still passes one on.
TEST_F(LegacyWindowTest, AfterSuppressionNeitherCloseButtonNorStopSharingNorQuitAsks) {
    window->suppressConfirmationDialog();
    EXPECT_FALSE(window->window()->performClose());
    EXPECT_TRUE(window->stopSharing()->performClick());
    macos::Application::shared().terminate();
    window->closeWindow();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(closeRequests, 0);
    EXPECT_FALSE(macos::Application::shared().isTerminated());
    window->forceCloseWindow();
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(LegacyWindowTest, QuitAsksToEndTheSessionExceptInPermissionRequesterModeAndNeverTerminates) {
    window->setStatusWithPermissionRequesterMode(true);
    const auto quit = macos::Application::shared().mainMenu()->itemAtPath({"Quillon", "text 93"});
    ASSERT_TRUE(quit);
    // The menu item performs its action even in this mode; the request is counted but brings up no
    // sheet.
    EXPECT_TRUE(quit->perform());
    EXPECT_EQ(sheet(), nullptr);
    // The stop-sharing button still asks in that mode.
    window->stopSharing()->performClick();
    ASSERT_NE(sheet(), nullptr);
    // Dismissed with the second button, so the sheet found after the next Quit must be a new one
    // and closeRequests is still 0.
    sheetButton(2)->performClick();

    window->setStatusWithPermissionRequesterMode(false);
    EXPECT_TRUE(quit->perform());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheetText("messageText"), "text 93");
    // Two, one for each time the menu item was performed. The stop-sharing click adds none, as it
    // does not go through the application.
    EXPECT_EQ(macos::Application::shared().terminateRequests(), 2);
    EXPECT_FALSE(macos::Application::shared().isTerminated());
    sheetButton(1)->performClick();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(macos::Application::shared().isTerminated());
}

}  // namespace
}  // namespace quillon::ui
