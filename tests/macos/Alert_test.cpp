/*
 * Shows alerts in two ways: as a sheet on a window, whose answer arrives in a callback, and as an
 * application-modal session, whose answer is what runModal returns. The sheet tests share a window
 * with a click-counting button, so input held back by a sheet shows as a click that returns false.
 * The modal tests take their answer first from an installed responder, then from a real run loop
 * in which a timer presses the button.
 */
#include "macos/RunLoop.h"
#include "macos/appkit/Alert.h"
#include "macos/appkit/Application.h"

#include "support/macos/ScriptedModalResponder.h"
#include "support/macos/VirtualRunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace macos {
namespace {

// A window with one button, as a document window behind a sheet.
struct Document {
    // The action captures this, so a Document must stay where it was built. The body runs after
    // the in-class initializers, which is why it can use button although button is declared after
    // window.
    Document() {
        auto content = std::make_shared<View>();
        button->setIdentifier("go");
        button->setAction("go:", [this](Control&) { ++clicks; });
        content->addSubview(button);
        window.setContentView(content);
        window.makeKeyAndOrderFront();
    }
    Window window{"Document"};
    std::shared_ptr<Button> button = std::make_shared<Button>();
    int clicks = 0;
};

std::shared_ptr<Alert> twoButtonAlert() {
    auto alert = Alert::create();
    alert->setMessageText("End?");
    alert->addButtonWithTitle("Yes");
    alert->addButtonWithTitle("No");
    return alert;
}

TEST(AlertSheet, TakesTheWindowsInputUntilAButtonEndsItOnce) {
    Document document;
    std::vector<ModalResponse> answers;
    auto alert = twoButtonAlert();
    alert->beginSheetModalForWindow(document.window, [&](ModalResponse response) { answers.push_back(response); });
    // The reference is taken while alert still points to something. Its uses after the reset hold
    // only as long as the shown sheet keeps the alert alive.
    Window& sheet = alert->window();
    alert.reset();  // the sheet keeps its alert

    EXPECT_EQ(document.window.attachedSheet(), &sheet);
    EXPECT_EQ(sheet.sheetParent(), &document.window);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(document.button->performClick());
    EXPECT_FALSE(document.window.performClose());

    // The buttons' identifiers count from one in the order of adding, so button2 is "No" and
    // answers kAlertSecondButtonReturn. The shared pointer keeps the button for the second click,
    // after the sheet has ended.
    auto second = std::dynamic_pointer_cast<Button>(sheet.findView("button2"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->performClick());
    EXPECT_EQ(answers, std::vector<ModalResponse>{kAlertSecondButtonReturn});
    EXPECT_EQ(document.window.attachedSheet(), nullptr);

    // Nothing ends twice, and the window takes its input again.
    EXPECT_TRUE(second->performClick());
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(document.button->performClick());
}

TEST(AlertSheet, EndSheetEndsOnlyThatAlertsSheetAndTheNextWaitsItsTurn) {
    Document document;
    std::vector<int> order;
    auto first = twoButtonAlert();
    auto second = twoButtonAlert();
    // Both alerts ask for the same window. The first is attached at once; the second stays
    // invisible until endSheet ends the first, and it is then shown within that same call, with no
    // loop running.
    first->beginSheetModalForWindow(document.window, [&](ModalResponse) { order.push_back(1); });
    second->beginSheetModalForWindow(document.window, [&](ModalResponse) { order.push_back(2); });
    EXPECT_EQ(document.window.attachedSheet(), &first->window());
    EXPECT_FALSE(second->window().isVisible());

    document.window.endSheet(first->window(), kModalResponseAbort);
    EXPECT_EQ(document.window.attachedSheet(), &second->window());
    EXPECT_TRUE(second->window().isVisible());
    // A late end of the first sheet (a count-down running out) leaves the
    // second one shown.
    document.window.endSheet(first->window(), kModalResponseAbort);
    EXPECT_EQ(document.window.attachedSheet(), &second->window());
    EXPECT_EQ(order, std::vector<int>{1});

    // A window that goes ends its sheets without an answer.
    {
        // The inner scope destroys the parent while its sheet is still up. The callback would add
        // 3 to order, so an unchanged {1} shows that it was not called.
        Window parent("Parent");
        auto third = twoButtonAlert();
        third->beginSheetModalForWindow(parent, [&](ModalResponse) { order.push_back(3); });
    }
    EXPECT_EQ(order, std::vector<int>{1});
}

TEST(AlertSheet, AnAlertWithoutButtonsGetsAnOkOne) {
    Document document;
    auto alert = Alert::create();
    EXPECT_EQ(alert->icon(), kImageNameApplicationIcon);
    ModalResponse answer = 0;
    alert->beginSheetModalForWindow(document.window, [&](ModalResponse response) { answer = response; });
    // The button is added by the time the sheet begins. The assertion stops the test before an
    // empty list is indexed.
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->title(), "OK");
    alert->buttons()[0]->performClick();
    EXPECT_EQ(answer, kAlertFirstButtonReturn);
}

TEST(AlertModal, TheResponderAnswersWhenInstalled) {
    auto responder = std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder installed(responder);
    // One answer is queued for two runs: the first takes it, the second falls back to
    // kModalResponseCancel. Both runs are recorded, so two alerts are expected.
    responder->answerNext(kAlertSecondButtonReturn);
    auto alert = twoButtonAlert();
    alert->setAlertStyle(Alert::Style::Critical);
    EXPECT_EQ(alert->runModal(), kAlertSecondButtonReturn);
    EXPECT_EQ(alert->runModal(), kModalResponseCancel);  // the script is used up
    ASSERT_EQ(responder->alerts.size(), 2u);
    EXPECT_EQ(responder->alerts[0].messageText, "End?");
    EXPECT_EQ(responder->alerts[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(responder->alerts[0].style, Alert::Style::Critical);
}

// Without a responder the session runs the loop until a button is clicked,
// as the control socket's click does from a block of that loop; timers keep
// firing meanwhile.
TEST(AlertModal, WithoutAResponderTheLoopRunsUntilTheUserAnswers) {
    auto loop = IRunLoop::create();
    testsupport::ScopedApplicationRunLoop installed(*loop);
    ModalResponse answer = 0;
    bool shownDuringSession = false;
    auto alert = twoButtonAlert();
    std::shared_ptr<IDispatchTimer> timer;
    // The session starts inside a posted block because runModal has to be called on the loop's
    // thread; it then keeps that loop turning until an answer comes.
    loop->post([&] {
        // The timer must exist before runModal, which does not return until a button is clicked.
        timer = loop->createTimer(DispatchTimerSettings{std::chrono::milliseconds(1), {}, false}, [&] {
            // Sampled before the click, since the click ends the session, after which the window
            // is hidden and modalWindow is null.
            shownDuringSession = Application::shared().modalWindow() == &alert->window() && alert->window().isVisible();
            alert->buttons()[0]->performClick();
        });
        answer = alert->runModal();
        timer->cancel();
        loop->stop();
    });
    loop->run();
    EXPECT_TRUE(shownDuringSession);
    EXPECT_EQ(answer, kAlertFirstButtonReturn);
    EXPECT_FALSE(alert->window().isVisible());
    EXPECT_EQ(Application::shared().modalWindow(), nullptr);

    // Off the loop's thread no answer can come.
    EXPECT_EQ(twoButtonAlert()->runModal(), kModalResponseAbort);
}

}  // namespace
}  // namespace macos
