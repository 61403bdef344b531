// The border frames around shared screens on the headless window layer: one
// click-through window per rectangle a screen matches, shown and hidden,
// replaced as a whole, their width and colour; and the display changes that
// reach the application.
#include "rc/ui/FrameWindowController.h"
#include "rc/ui/UIController.h"

#include "common/application/IRCApplication.h"
#include "macos/ControlCommands.h"
#include "macos/Displays.h"
#include "macos/NotificationCenter.h"
#include "macos/appkit/Window.h"
#include "support/MemoryParams.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/ScopedDisplays.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// An application that does nothing but count display changes. The other overrides are there
// because the class must be concrete.
class CountingApplication final : public rc::IRCApplication {
public:
    CountingApplication() : rc::IRCApplication({}, params()) {}

    bool init() override { return true; }
    void processMessage(const std::string& /*message*/) override {}
    void displayChanged() override { ++changes; }
    void frameWindowListUpdated(const std::vector<std::uint64_t>& /*windowIds*/) override {}
    bool setVideoBandwidthEstimate(std::int32_t, std::int32_t) override { return false; }
    bool setVideoMaxQuantization(std::int32_t) override { return false; }
    void RequestAccessibilityPermission() override {}
    void WakeUpDisplayIfNeeded() override {}

    int changes = 0;

private:
    // The base class is constructed before the members of this one, so a member could not be
    // handed to it in time. The static local is made on first use and shared by all instances in
    // the process.
    static testsupport::MemoryParams& params() {
        static testsupport::MemoryParams values;
        return values;
    }
};

// Picks the frames out of the application's windows by identifier. The pointers are good only
// until the next draw, which replaces the windows, so ask again after one.
std::vector<macos::Window*> frameWindows() {
    std::vector<macos::Window*> found;
    for (auto* window : macos::windowList()) {
        if (window->identifier() == "FrameWindow") {
            found.push_back(window);
        }
    }
    return found;
}

// The cast is unchecked: pass only windows found by frameWindows, whose content view is a
// FrameView.
rc::FrameView& frameViewOf(macos::Window& window) { return static_cast<rc::FrameView&>(*window.contentView()); }

class BorderFrames : public testing::Test {
protected:
    BorderFrames() {
        // The main display, and one to its right, aligned at the top, shorter.
        macos::DisplayConfiguration configuration;
        // The main display is put second on purpose, so that finding it first among the screens
        // shows that they are reordered.
        configuration.displays = {macos::Display{69, {1920, 0, 1280, 1024}, 0, 0, 0},
                                  macos::Display{1, {0, 0, 1920, 1080}, 0, 0, 0}};
        configuration.mainDisplay = 1;
        macos::setDisplayConfiguration(configuration);
    }
    void tick() { scheduler->advance(50ms); }

    // The order of the members matters: frames holds on to the application and uses the
    // scheduler's queue, so it is declared last and destroyed first.
    testsupport::ScopedDisplays displays;
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    CountingApplication application;
    std::unique_ptr<rc::IUIController> frames =
        rc::IUIController::create(scheduler->getTaskQueue("UiController"), application);
};

TEST_F(BorderFrames, ScreensAreTheDisplaysInAppKitsCoordinates) {
    const auto screens = macos::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].displayId, 1u) << "the main display first";
    EXPECT_EQ(screens[0].frame, (macos::PointRect{0, 0, 1920, 1080}));
    // The display is given with y counted down from the top. Counted up from the main display's
    // bottom edge, its lower edge is at 1080 - 0 - 1024 = 56.
    EXPECT_EQ(screens[1].frame, (macos::PointRect{1920, 56, 1280, 1024})) << "y counts up from the bottom";
}

TEST_F(BorderFrames, OneClickThroughWindowPerMatchedScreen) {
    // Rectangles are left, top, right, bottom, not width and height: the second display starts at
    // 1920 and is 1280 wide, so its right edge is 3200. The third matches no display.
    frames->postDrawRects({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {5000, 0, 5800, 600}});
    EXPECT_TRUE(frameWindows().empty()) << "drawn by a task";
    tick();
    const auto windows = frameWindows();
    ASSERT_EQ(windows.size(), 2u) << "the unknown rectangle gets none";
    for (auto* window : windows) {
        EXPECT_EQ(window->level(), 1000);
        EXPECT_DOUBLE_EQ(window->alphaValue(), 0.5);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isKeyWindow());
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_FALSE(window->isOpaque());
        EXPECT_FALSE(window->hasShadow());
        EXPECT_EQ(window->backgroundColor(), macos::Color::clear());
        EXPECT_EQ(window->styleMask(), macos::kWindowStyleMaskBorderless);
        EXPECT_DOUBLE_EQ(frameViewOf(*window).frameWidth(), 15.0);
        EXPECT_EQ(frameViewOf(*window).frameColor(), macos::Color::yellow());
    }
    EXPECT_EQ(windows[0]->frame(), (macos::PointRect{0, 0, 1920, 1080}));
    EXPECT_EQ(windows[1]->frame(), (macos::PointRect{1920, 56, 1280, 1024}));
    EXPECT_EQ(*windows[1]->screen(), 69u);

    // Hiding only sets the alpha value to 0 and keeps the windows, so showing them again needs no
    // new draw; it puts back 0.5.
    frames->postHideAllFrame();
    tick();
    for (auto* window : frameWindows()) {
        EXPECT_DOUBLE_EQ(window->alphaValue(), 0.0);
        EXPECT_TRUE(window->isVisible()) << "invisible but still there";
    }
    frames->postShowAllFrame();
    tick();
    EXPECT_DOUBLE_EQ(frameWindows()[0]->alphaValue(), 0.5);
}

TEST_F(BorderFrames, ASecondDrawReplacesTheFramesAndAnEmptyOneRemovesThem) {
    frames->postDrawRects({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    // Both draws wait in the queue and run in the same tick. The later list replaces the earlier
    // one instead of adding to it, so one window is left, not three.
    frames->postDrawRects({{1920, 0, 3200, 1024}});
    tick();
    ASSERT_EQ(frameWindows().size(), 1u);
    EXPECT_EQ(frameWindows()[0]->frame().x, 1920);
    frames->postDrawRects({});
    tick();
    EXPECT_TRUE(frameWindows().empty());
}

TEST_F(BorderFrames, WidthAndColourReachOnlyTheFramesThatExist) {
    // There is no frame yet, so this width is lost: it is not kept for frames drawn later.
    frames->postSetWidth(4);
    frames->postDrawRects({{0, 0, 1920, 1080}});
    tick();
    auto& view = frameViewOf(*frameWindows()[0]);
    EXPECT_DOUBLE_EQ(view.frameWidth(), 15.0) << "made later: the default";
    frames->postSetWidth(4);
    // Alpha, red, green, blue from the highest byte: ff, 00, 00, ff is opaque blue. The end colour
    // is red, so the blue found below can only come from the start colour.
    frames->postSetStartColor(0xFF0000FF);
    frames->postSetEndColor(0xFFFF0000);
    tick();
    EXPECT_DOUBLE_EQ(view.frameWidth(), 4.0);
    EXPECT_EQ(view.frameColor(), macos::Color::calibrated(0, 0, 1, 1)) << "the end colour changes nothing";
}

TEST_F(BorderFrames, ColoursComeAsArgb) {
    // 0x8C is 140, so the alpha is 140/255; the next value shows that the colour parts are kept
    // even when alpha is 0.
    EXPECT_EQ(rc::FrameWindowController::colorWithARGB(0x8CFFFF00), macos::Color::calibrated(1, 1, 0, 140.0 / 255));
    EXPECT_EQ(rc::FrameWindowController::colorWithARGB(0x00102030),
              macos::Color::calibrated(16.0 / 255, 32.0 / 255, 48.0 / 255, 0));
}

TEST_F(BorderFrames, TheViewStrokesItsEdgeInItsColourAndWidth) {
    frames->postDrawRects({{0, 0, 1920, 1080}});
    tick();
    const macos::GraphicsContext drawn = frameWindows()[0]->display();
    ASSERT_EQ(drawn.operations().size(), 2u);
    EXPECT_EQ(drawn.operations()[0].kind, "clear");
    const auto& stroke = drawn.operations()[1];
    EXPECT_EQ(stroke.kind, "stroke");
    EXPECT_EQ(stroke.rects, (std::vector<macos::PointRect>{{0, 0, 1920, 1080}}));
    EXPECT_EQ(stroke.color, macos::Color::calibrated(1, 1, 0, 1));
    EXPECT_DOUBLE_EQ(stroke.lineWidth, 15.0);
    EXPECT_EQ(drawn.flushes(), 1);
    // Drawing clears the view's mark, so a second display with no change in between has nothing to
    // draw.
    EXPECT_TRUE(frameWindows()[0]->display().operations().empty()) << "drawn until marked again";
}

TEST_F(BorderFrames, ScreenParameterChangesReachTheApplicationOnceItRegistered) {
    macos::postScreenParametersChanged();
    EXPECT_EQ(application.changes, 0);
    frames->setDelegate(&application);
    macos::postScreenParametersChanged();
    macos::postScreenParametersChanged();
    // Two posts give two calls: changes are not merged, and they arrive without a tick, during the
    // post itself.
    EXPECT_EQ(application.changes, 2);
    // A test changes the displays of a running process through its control
    // socket's command.
    const std::string answer = macos::performControlCommand(
        R"({"command":"setDisplays","main":5,"displays":[{"id":5,"x":0,"y":0,"width":2560,"height":1440}]})");
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    // The command goes the same way as the posts above, so it adds one to the 2 counted so far.
    EXPECT_EQ(application.changes, 3);
    ASSERT_EQ(macos::screens().size(), 1u);
    EXPECT_EQ(macos::screens()[0].frame.width, 2560);
}

TEST_F(BorderFrames, TeardownRemovesTheFramesAndTheObservation) {
    frames->setDelegate(&application);
    frames->postDrawRects({{0, 0, 1920, 1080}});
    tick();
    frames.reset();
    // No tick comes before this check: destroying the controller has to remove the windows itself,
    // not through a task left in the queue.
    EXPECT_TRUE(frameWindows().empty());
    EXPECT_EQ(macos::defaultNotificationCenter().observerCount(macos::kApplicationDidChangeScreenParametersNotification),
              0u);
    // The application is still there to count, so 0 shows that nothing passes the change on any
    // more.
    macos::postScreenParametersChanged();
    EXPECT_EQ(application.changes, 0);
}

}  // namespace
