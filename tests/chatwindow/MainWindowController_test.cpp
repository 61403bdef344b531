/*
 * Drives the chat window through its buttons, its input's commands and its public calls, then
 * checks what its views show and which callbacks ran. Sheets stay attached until a button is
 * clicked or virtual time runs out, so a test acts on them step by step; file panels and alerts
 * are answered by the scripted responder and examined afterwards in its records. Expected strings
 * such as "text 93" are entries of the test catalogue, so the number tells which text was chosen.
 * The last test builds its window by hand, without a catalogue.
 */
#include "ChatWindowTestSupport.h"

#include "macos/SystemVersion.h"
#include "macos/appkit/ContainerViews.h"

#include "support/TempDir.h"
#include "support/macos/FakePrivacyPermissions.h"

#include <chrono>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST_F(ChatWindowTest, SetsUpItsWindowListAndInput) {
    macos::Window& shown = *window->window();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_TRUE(shown.titlebarAppearsTransparent());
    EXPECT_NE(shown.styleMask() & macos::kWindowStyleMaskFullSizeContentView, 0u);
    EXPECT_FALSE(button("sendMessage")->isEnabled());
    EXPECT_TRUE(table()->usesAutomaticRowHeights());
    const auto background = view<macos::VisualEffectView>("mainView");
    EXPECT_EQ(background->blendingMode(), macos::VisualEffectView::BlendingMode::BehindWindow);
    EXPECT_EQ(background->state(), macos::VisualEffectView::State::Active);
    EXPECT_EQ(background->material(), macos::VisualEffectView::kMaterialUnderWindowBackground);

    // Before 10.13 rows keep the delegate's heights, and before 10.14 the
    // material follows the appearance.
    testsupport::ScopedSystemVersion old(macos::SystemVersion{10, 12, 0});
    auto older = MainWindowController::create("MainWindowController");
    older->showWindow();
    EXPECT_FALSE(std::dynamic_pointer_cast<macos::TableView>(older->window()->findView("messageTableView"))
                     ->usesAutomaticRowHeights());
    EXPECT_EQ(std::dynamic_pointer_cast<macos::VisualEffectView>(older->window()->findView("mainView"))->material(),
              macos::VisualEffectView::kMaterialAppearanceBased);
}

TEST_F(ChatWindowTest, ReturnSendsTheTrimmedTextOnceAndClearsTheInputAndItsUndo) {
    std::vector<std::string> sent;
    window->setSendMessageHandlerWithCallback([&](const std::string& text) { sent.push_back(text); });
    // Whitespace is cut from both ends and kept inside: the two lines of the last case go out
    // unchanged. Text that is nothing but whitespace, the no-break space and the ideographic space
    // U+3000 included, sends nothing but still clears the input.
    const struct {
        const char* typed;
        std::vector<std::string> sent;
    } cases[] = {
        {"  \n\t \n", {}},
        {" \u00A0\u3000\n", {}},
        {"  Grüße, 日本 \n\n", {"Grüße, 日本"}},
        {"one\ntwo", {"one\ntwo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sent.clear();
        EXPECT_TRUE(input()->insertText(c.typed));
        // The button goes by whether the input holds any characters, not by the trimmed text, so
        // it is enabled for blank input too.
        EXPECT_TRUE(button("sendMessage")->isEnabled());
        EXPECT_TRUE(input()->undoManager().canUndo());
        EXPECT_TRUE(input()->doCommandBySelector("insertNewline:"));
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(input()->string(), "");
        // With the undo stack emptied as well, undo can't bring a sent text back into the input.
        EXPECT_FALSE(input()->undoManager().canUndo());
        EXPECT_FALSE(button("sendMessage")->isEnabled());
    }
    // The window adds no row of its own for what it sent.
    EXPECT_TRUE(window->conversation().empty());

    // The send button sends the same way; emptying the input disables it.
    sent.clear();
    input()->insertText("x");
    input()->doCommandBySelector("deleteBackward:");
    EXPECT_FALSE(button("sendMessage")->isEnabled());
    input()->insertText("by button");
    // Connecting keeps what was typed: the click that follows still sends it.
    window->connected();
    EXPECT_TRUE(button("sendMessage")->performClick());
    EXPECT_EQ(sent, std::vector<std::string>{"by button"});
}

TEST_F(ChatWindowTest, WithoutASendHandlerTheInputStaysAsItIs) {
    input()->insertText("kept");
    // Return counts as handled although nothing is sent, so no line break gets into the text
    // either.
    EXPECT_TRUE(input()->doCommandBySelector("insertNewline:"));
    EXPECT_EQ(input()->string(), "kept");
    // Other commands stay the text view's own.
    EXPECT_TRUE(input()->doCommandBySelector("deleteBackward:"));
    EXPECT_EQ(input()->string(), "kep");
}

TEST_F(ChatWindowTest, ReconnectingHidesTheInputBehindTheStatusAndConnectedBringsItBack) {
    window->connected();
    EXPECT_TRUE(button("sendMessage")->isEnabled());  // even with the input empty
    EXPECT_TRUE(field("statusLabel")->isHidden());

    window->reconnecting();
    EXPECT_FALSE(field("statusLabel")->isHidden());
    EXPECT_EQ(field("statusLabel")->stringValue(), "text 10");
    EXPECT_TRUE(input()->isHidden());
    // As well as being hidden, the text view is made read-only, which is why the insertText below
    // is refused and returns false.
    EXPECT_FALSE(input()->isEditable());
    EXPECT_TRUE(view<macos::View>("messageInputScrollView")->isHidden());
    EXPECT_FALSE(button("sendMessage")->isEnabled());
    EXPECT_FALSE(button("sendFile")->isEnabled());
    EXPECT_FALSE(table()->isEnabled());
    EXPECT_FALSE(input()->insertText("lost"));

    window->connected();
    EXPECT_TRUE(field("statusLabel")->isHidden());
    // The label is emptied as well as hidden, so no old status text remains in it.
    EXPECT_EQ(field("statusLabel")->stringValue(), "");
    EXPECT_FALSE(input()->isHidden());
    EXPECT_TRUE(input()->isEditable());
    EXPECT_TRUE(button("sendFile")->isEnabled());
    EXPECT_TRUE(table()->isEnabled());
}

TEST_F(ChatWindowTest, ThePauseButtonAndTheReportedStateMoveTheSharingStatus) {
    using Status = MainWindowController::ScreenSharingStatus;
    std::vector<bool> paused;
    window->setPauseSessionHandlerWithCallback([&](bool value) { paused.push_back(value); });
    const auto pause = button("pause");
    EXPECT_FALSE(pause->isEnabled());

    // The service reports sharing: the button becomes usable.
    window->setScreenSharingStatusWithIsPaused(false);
    EXPECT_EQ(window->screenSharingStatus(), Status::Started);
    EXPECT_TRUE(pause->isEnabled());

    // The image names what the next click does. Started and clicked: the handler gets true, the
    // status is Stopped, the image "unpause". Clicked again: false, Started, "pause".
    EXPECT_TRUE(pause->performClick());
    EXPECT_EQ(pause->image(), "unpause");
    EXPECT_EQ(field("pauseLabel")->stringValue(), "text 64");
    EXPECT_EQ(window->screenSharingStatus(), Status::Stopped);
    EXPECT_TRUE(pause->performClick());
    EXPECT_EQ(pause->image(), "pause");
    EXPECT_EQ(field("pauseLabel")->stringValue(), "text 31");
    EXPECT_EQ(window->screenSharingStatus(), Status::Started);
    EXPECT_EQ(paused, (std::vector<bool>{true, false}));

    // Reported paused while sharing: stopped and disabled, the look kept; a
    // second report alike changes nothing.
    window->setScreenSharingStatusWithIsPaused(true);
    EXPECT_EQ(window->screenSharingStatus(), Status::Stopped);
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_EQ(pause->image(), "pause");
    EXPECT_EQ(field("pauseLabel")->stringValue(), "text 31");
    // Enabled by hand so that the repeated report can be told apart: had it been acted on, the
    // button would be disabled again. The status is already Stopped, so it is left alone.
    window->enablePauseButton();
    window->setScreenSharingStatusWithIsPaused(true);
    EXPECT_TRUE(pause->isEnabled());

    // A forced pause shows the paused look alone.
    window->forcePauseCustomerScreenSharing();
    EXPECT_EQ(pause->image(), "unpause");
    EXPECT_EQ(field("pauseLabel")->stringValue(), "text 64");
    EXPECT_EQ(window->screenSharingStatus(), Status::Stopped);
    // Still the two clicks: neither a reported state nor the forced pause calls the handler.
    EXPECT_EQ(paused.size(), 2u);
}

TEST_F(ChatWindowTest, TheEndSessionSheetsFirstButtonAsksToCloseTheSecondNothing) {
    EXPECT_TRUE(button("endSession")->performClick());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheetText("messageText"), "text 93");
    EXPECT_EQ(sheetText("informativeText"), "text 98");
    EXPECT_EQ(sheetButton(1)->title(), "text 43");
    EXPECT_EQ(sheetButton(2)->title(), "text 121");
    // The second button takes the sheet away without a request, which lets the close below bring
    // up a new one.
    sheetButton(2)->performClick();
    EXPECT_EQ(closeRequests, 0);
    // The close is refused and the same question put instead; the answer comes from the sheet's
    // button.
    EXPECT_FALSE(window->window()->performClose());
    sheetButton(1)->performClick();
    EXPECT_EQ(closeRequests, 1);
    // Confirming passes the request to the callback and leaves the window open; closing it is up
    // to the callback.
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(ChatWindowTest, ClosingRulesAfterSuppressionAndInPermissionRequesterMode) {
    // In this mode closeWindow() brings up no question, while the endSession button still does.
    window->setStatusWithPermissionRequesterMode(true);
    window->closeWindow();
    EXPECT_EQ(sheet(), nullptr);
    button("endSession")->performClick();
    ASSERT_NE(sheet(), nullptr);
    sheetButton(2)->performClick();

    window->setStatusWithPermissionRequesterMode(false);
    // Once suppressed, performClose(), the endSession button and closeWindow() show no sheet and
    // make no request either; forceCloseWindow() calls the callback at once, without asking.
    window->suppressConfirmationDialog();
    EXPECT_FALSE(window->window()->performClose());
    button("endSession")->performClick();
    window->closeWindow();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(closeRequests, 0);
    window->forceCloseWindow();
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(ChatWindowTest, APermissionSheetLeftAloneCountsNineToOneAndDeclinesOnceAtNineSeconds) {
    const struct {
        const char* name;
        void (MainWindowController::*show)(MainWindowControllerProtocol::AcceptedCallback);
        const char* message;
        const char* informative;
        const char* accept;
    } cases[] = {
        {"unattended", &MainWindowController::showUnattendedPermissionWithCallback, "text 74", "text 52", "text 80"},
        {"file browser", &MainWindowController::showFileBrowserPermissionWithCallback, "text 72", "", "text 89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> answers;
        ((*window).*c.show)([&](bool accepted) { answers.push_back(accepted); });
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(sheetText("messageText"), c.message);
        EXPECT_EQ(sheetText("informativeText"), c.informative);
        EXPECT_EQ(sheetButton(1)->title(), c.accept);
        // Held by shared_ptr, so its title can still be read after the ninth second has taken the
        // sheet away.
        const auto second = sheetButton(2);
        EXPECT_EQ(second->title(), "text 5");
        // The title starts without a number. After 1 s it reads (9), after 2 s (8), and after 9 s
        // (1), when the sheet closes and the callback gets false. The check before each step shows
        // that no answer comes earlier.
        for (int count = 9; count >= 1; --count) {
            EXPECT_TRUE(answers.empty());
            ui.loop().advance(1s);
            EXPECT_EQ(second->title(), "text 5 (" + std::to_string(count) + ")");
        }
        EXPECT_EQ(sheet(), nullptr);
        EXPECT_EQ(answers, std::vector<bool>{false});
        // More time must not bring a second answer: the countdown has ended with the sheet.
        ui.loop().advance(5s);
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(ChatWindowTest, APermissionSheetAnsweredWithItsFirstButtonAcceptsOnce) {
    std::vector<bool> answers;
    window->showUnattendedPermissionWithCallback([&](bool accepted) { answers.push_back(accepted); });
    // One millisecond short of the decline at 9 s. The 5 s after the click run past that point, so
    // a countdown left running would add a false.
    ui.loop().advance(8999ms);
    sheetButton(1)->performClick();
    ui.loop().advance(5s);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(ChatWindowTest, TheProxySheetReportsItsFieldsAndWhetherItWasCancelled) {
    bool cancelled = false;
    std::string user;
    std::string password;
    window->showProxyCredentialsDialogWithProxyUrl("proxy.example:8080", "zoë", "secret",
                                                   [&](bool wasCancelled, const std::string& u, const std::string& p) {
                                                       cancelled = wasCancelled;
                                                       user = u;
                                                       password = p;
                                                   });
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheetText("messageText"), "text 61 proxy.example:8080");
    EXPECT_EQ(sheetButton(1)->title(), "text 120");
    EXPECT_EQ(sheetButton(2)->title(), "text 3");
    ui.loop().runPending();
    EXPECT_EQ(sheetText("labelUsername"), "text 95");
    EXPECT_EQ(sheetText("labelPassword"), "text 38");
    std::dynamic_pointer_cast<macos::TextField>(sheet()->findView("inputPassword"))->setStringValue("typed");
    // Cancelling still reports the fields as they stand: the user name as passed in, the password
    // as typed over the one given.
    sheetButton(2)->performClick();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(user, "zoë");
    EXPECT_EQ(password, "typed");
}

TEST_F(ChatWindowTest, TheSendFileButtonChoosesAFileOrSaysATransferIsUnderWay) {
    testsupport::TempDir files;
    // The file has to exist with a size, or no row would be added.
    const std::string path = files.write("Bericht 😀.pdf", std::string(2048, 'x'));
    std::vector<std::string> requested;
    window->setFileSendRequestHandlerWithCallback([&](const std::string& file) { requested.push_back(file); });

    // std::nullopt plays the user cancelling the panel, which leaves no row and no request.
    responder->chooseNext(std::nullopt);
    EXPECT_TRUE(button("sendFile")->performClick());
    ASSERT_EQ(responder->panels.size(), 1u);
    const auto& panel = responder->panels[0];
    EXPECT_EQ(panel.title, "text 102");
    EXPECT_TRUE(panel.showsResizeIndicator);
    EXPECT_FALSE(panel.showsHiddenFiles);
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_TRUE(window->conversation().empty());
    EXPECT_TRUE(requested.empty());

    responder->chooseNext(path);
    button("sendFile")->performClick();
    EXPECT_EQ(requested, std::vector<std::string>{path});
    ASSERT_EQ(window->conversation().size(), 1u);
    EXPECT_EQ(window->conversation()[0]->type, Message::MessageType::fileTransfer);
    EXPECT_EQ(window->conversation()[0]->timestamp, 0);

    // While its row is there, the button only says so.
    button("sendFile")->performClick();
    // Two panels so far, one cancelled and one answered: the last click showed an alert in place
    // of a third.
    EXPECT_EQ(responder->panels.size(), 2u);
    ASSERT_EQ(responder->alerts.size(), 1u);
    EXPECT_EQ(responder->alerts[0].messageText, "text 102");
    EXPECT_EQ(responder->alerts[0].informativeText, "text 59");
    EXPECT_EQ(responder->alerts[0].buttons, std::vector<std::string>{"text 120"});
    EXPECT_EQ(requested.size(), 1u);
}

// Without its catalogue the window shows no sheet, asks no file, and its
// callbacks are never called.
TEST(ChatWindowWithoutCatalogue, DoesNothingThatNeedsAText) {
    testsupport::UiFixture ui;
    auto responder = std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder installed(responder);
    // No fixture does it here, so cells left by an earlier window are cleared by hand.
    MainWindowController::clearPrototypeCells();
    auto window = MainWindowController::create("MainWindowController");
    window->showWindow();
    bool called = false;
    window->showUnattendedPermissionWithCallback([&](bool) { called = true; });
    window->showFileBrowserPermissionWithCallback([&](bool) { called = true; });
    window->showEndSessionConfirmationWithCallback([&](bool) { called = true; });
    window->showProxyCredentialsDialogWithProxyUrl("p", "u", "w", [&](bool, const std::string&, const std::string&) {
        called = true;
    });
    window->setPauseSessionHandlerWithCallback([&](bool) { called = true; });
    window->setScreenSharingStatusWithIsPaused(false);
    std::dynamic_pointer_cast<macos::Button>(window->window()->findView("pause"))->performClick();
    std::dynamic_pointer_cast<macos::Button>(window->window()->findView("sendFile"))->performClick();
    window->reconnecting();
    // 20 s goes well past the nine-second countdown of the permission sheets, so a countdown
    // running without its sheet would be caught by called.
    ui.loop().advance(20s);
    EXPECT_FALSE(called);
    EXPECT_EQ(window->window()->attachedSheet(), nullptr);
    EXPECT_TRUE(responder->panels.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<macos::View>(window->window()->findView("statusLabel"))->isHidden());

    // Chat rows keep the caller's sender; system and end rows are not added.
    window->addMessageWithMessage("hi", "Technician Tom", false, 5);
    // Message 1 has a text in the catalogue and would give a row there; here the chat row is the
    // one that remains, its sender not replaced.
    window->addSystemMessageWithType(0, 1, 5, {});
    window->fileTransferFinishedWithFilePath("/x");
    ASSERT_EQ(window->conversation().size(), 1u);
    EXPECT_EQ(window->conversation()[0]->sender, "Technician Tom");
}

}  // namespace
}  // namespace ui
