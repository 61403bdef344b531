/*
 * Runs the open panel modally, once answered by a scripted responder and once through the controls
 * of its own window. In the second test runModal blocks inside a task on the run loop, and a timer
 * of the same loop plays the user. It works only because the loop's timers keep firing while
 * runModal waits.
 */
#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/OpenPanel.h"

#include "support/macos/ScriptedModalResponder.h"
#include "support/macos/VirtualRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace macos {
namespace {

TEST(OpenPanel, TheResponderChoosesOrCancels) {
    auto responder = std::make_shared<testsupport::ScriptedModalResponder>();
    testsupport::ScopedModalResponder installed(responder);
    // Answers are used up in the order they are queued: the path makes the first run end with OK,
    // the nullopt makes the second end with Cancel.
    responder->chooseNext("/home/zoë/report.pdf");
    responder->chooseNext(std::nullopt);
    auto panel = OpenPanel::openPanel();
    panel->setTitle("Send a file");
    panel->setShowsHiddenFiles(false);
    EXPECT_EQ(panel->runModal(), kModalResponseOK);
    EXPECT_EQ(panel->URLs(), std::vector<std::string>{"/home/zoë/report.pdf"});
    EXPECT_EQ(panel->runModal(), kModalResponseCancel);
    // The same panel ran twice, so a cancel has to drop the choice of the run before.
    EXPECT_TRUE(panel->URLs().empty());
    ASSERT_EQ(responder->panels.size(), 2u);
    EXPECT_EQ(responder->panels[0].title, "Send a file");
    // The test sets neither property: files but no folders is what a new panel allows.
    EXPECT_TRUE(responder->panels[0].canChooseFiles);
    EXPECT_FALSE(responder->panels[0].canChooseDirectories);
}

// Without a responder the user types a path into the panel's window and
// opens it, as the control socket does.
TEST(OpenPanel, WithoutAResponderTheUserChoosesInItsWindow) {
    auto loop = IRunLoop::create();
    testsupport::ScopedApplicationRunLoop installed(*loop);
    auto panel = OpenPanel::openPanel();
    std::vector<ModalResponse> answers;
    std::shared_ptr<IDispatchTimer> timer;
    // Tells the two modal runs apart: the first firing answers the first run, and later ones
    // cancel the second.
    int firings = 0;
    loop->post([&] {
        // The timer has to be set up before runModal, which does not return until a button is
        // clicked.
        timer = loop->createTimer(DispatchTimerSettings{std::chrono::milliseconds(1), {}, false}, [&] {
            Window& window = panel->window();
            auto open = std::dynamic_pointer_cast<Control>(window.findView("open"));
            auto cancel = std::dynamic_pointer_cast<Control>(window.findView("cancel"));
            if (++firings == 1) {
                // If this click closed the panel, the first run would end without the path that is
                // typed next.
                open->performClick();  // nothing typed: nothing to open
                std::dynamic_pointer_cast<Control>(window.findView("path"))->setStringValue("/tmp/a.txt");
                open->performClick();
            } else {
                cancel->performClick();
            }
        });
        answers.push_back(panel->runModal());
        EXPECT_EQ(panel->URLs(), std::vector<std::string>{"/tmp/a.txt"});
        answers.push_back(panel->runModal());
        timer->cancel();
        loop->stop();
    });
    loop->run();
    EXPECT_EQ(answers, (std::vector<ModalResponse>{kModalResponseOK, kModalResponseCancel}));
    EXPECT_TRUE(panel->URLs().empty());
}

}  // namespace
}  // namespace macos
