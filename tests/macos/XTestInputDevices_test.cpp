// Input devices on a virtual X display: posted events checked by xdotool and
// by a small X client of the test's own.
#include "macos/XTestInputDevices.h"

#include "macos/DisplayStream.h"
#include "macos/Displays.h"
#include "macos/StandInSettings.h"
#include "support/TempDir.h"

#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Put on each event that the fixture's helpers post. The tap test expects to read it back and uses
// -1 for nothing seen, so the tag must differ from -1.
constexpr std::int64_t kTag = 0x1234;

// A window that fills the screen, holds the focus and records the text its
// key presses type and its button presses.
class RecordingWindow {
public:
    // Opens a connection of its own, so events reach this window through the server just as they
    // would reach another program.
    explicit RecordingWindow(const std::string& name) : _display(XOpenDisplay(name.c_str())) {
        const int screen = DefaultScreen(_display);
        _window = XCreateSimpleWindow(_display, RootWindow(_display, screen), 0, 0, DisplayWidth(_display, screen),
                                      DisplayHeight(_display, screen), 0, 0, 0);
        // StructureNotifyMask is what makes the server send the MapNotify that the loop below
        // waits for; without it the loop would not end.
        XSelectInput(_display, _window, KeyPressMask | ButtonPressMask | StructureNotifyMask);
        XMapWindow(_display, _window);
        // Mapping takes effect later than the request. X refuses the focus to a window that is not
        // viewable yet, so the constructor waits here before asking for it.
        for (XEvent event;;) {
            XNextEvent(_display, &event);
            if (event.type == MapNotify) {
                break;
            }
        }
        XSetInputFocus(_display, _window, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request. Otherwise keys posted over the
        // devices' connection could arrive before this window has the focus.
        XSync(_display, False);
    }
    ~RecordingWindow() { XCloseDisplay(_display); }

    // Reads events until `count` key presses and button presses came in all.
    void collect(std::size_t count) {
        // The time limit turns a lost event into a failed comparison in the test instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (text.size() + buttons.size() < count && std::chrono::steady_clock::now() < deadline) {
            // XNextEvent blocks while nothing is queued and would ignore the deadline, so it is
            // called when an event is known to be waiting.
            if (XPending(_display) == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent event;
            XNextEvent(_display, &event);
            if (event.type == KeyPress) {
                char buffer[8] = {};
                KeySym keysym = 0;
                // XLookupString applies the modifiers held at the press and gives Latin-1 text, so
                // a shifted key comes out as a capital and é as the single byte 0xE9.
                const int length = XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
                // Modifier keys type nothing.
                if (length > 0) {
                    text.emplace_back(buffer, static_cast<std::size_t>(length));
                }
            } else if (event.type == ButtonPress) {
                buttons.push_back(event.xbutton.button);
            }
        }
    }

    // Holds one string for each key press that typed something, in order of arrival. Mouse buttons
    // are kept apart, so the order between keys and buttons is not recorded.
    std::vector<std::string> text;
    std::vector<unsigned> buttons;

private:
    ::Display* _display;
    ::Window _window = 0;
};

class XTestInputDevicesTest : public ::testing::Test {
protected:
    // The server is declared before the devices, so it is up when they open and outlives them. A
    // constructor cannot use ASSERT_TRUE, so a failed opening is noted here and each test checks
    // the devices again before using them.
    XTestInputDevicesTest() {
        std::string problem;
        devices = macos::openXTestInputDevices(xvfb.name(), &problem);
        EXPECT_TRUE(devices) << problem;
    }

    // Posts one half of a key stroke. With no text given, the key code and the held modifiers
    // decide what is typed; a given text takes the place of the key's own character.
    void key(std::uint16_t code, bool down, std::u16string unicode = {}) {
        macos::InputEvent event;
        event.type = down ? macos::kCGEventKeyDown : macos::kCGEventKeyUp;
        event.keyCode = code;
        event.unicode = std::move(unicode);
        event.sourceUserData = kTag;
        devices->post(event, macos::EventTapLocation::Hid);
    }
    // Posts a mouse event at a location counted from the top left corner. The button matters for
    // presses and releases; moves leave it at 0.
    void mouse(std::uint32_t type, double x, double y, std::uint32_t button = 0) {
        macos::InputEvent event;
        event.type = type;
        event.location = {x, y};
        event.button = button;
        event.sourceUserData = kTag;
        devices->post(event, macos::EventTapLocation::Hid);
    }

    testsupport::XvfbServer xvfb{1280, 800};
    std::shared_ptr<macos::IInputDevices> devices;
};

TEST_F(XTestInputDevicesTest, PostedMovesPlaceTheCursorAsXdotoolSeesIt) {
    ASSERT_TRUE(devices);
    mouse(macos::kCGEventMouseMoved, 123, 456);
    std::string output;
    // The cursor is read by another process, so the move may not have arrived at the first look
    // and the query is repeated. The blank after 456 in the compared text keeps a longer number
    // such as 4567 from matching.
    ASSERT_TRUE(testsupport::waitFor([&] {
        output.clear();
        testsupport::runProgram({"env", "DISPLAY=" + xvfb.name(), "xdotool", "getmouselocation"}, &output);
        return output.rfind("x:123 y:456 ", 0) == 0;
    })) << output;
    // mouseLocation counts y from the bottom, while posted events count it from the top: 456 from
    // the top of 800 is 344 from the bottom.
    EXPECT_EQ(devices->mouseLocation(), (macos::CGPoint{123, 800 - 456}));
    EXPECT_EQ(devices->mainDisplayHeight(), 800);
}

TEST_F(XTestInputDevicesTest, KeysCharactersAndButtonsReachAnXClient) {
    ASSERT_TRUE(devices);
    RecordingWindow window(xvfb.name());
    // Key code 0 types "a" alone and "A" while code 56, Shift, is held. Shift is released before
    // the next stroke so that it cannot affect the é, which reuses code 0 and gets its character
    // from the text.
    key(0, true);
    key(0, false);
    key(56, true);
    key(0, true);
    key(0, false);
    key(56, false);
    key(0, true, u"\u00E9");
    key(0, false, u"\u00E9");
    mouse(macos::kCGEventMouseMoved, 100, 100);
    mouse(macos::kCGEventLeftMouseDown, 100, 100, 0);
    mouse(macos::kCGEventLeftMouseUp, 100, 100, 0);
    macos::InputEvent scroll;
    scroll.type = macos::kCGEventScrollWheel;
    // X reports wheel steps as button presses, here three of button 4 for a scroll of 3 upwards.
    scroll.scrollVertical = 3;
    devices->post(scroll, macos::EventTapLocation::Session);
    // Seven is three typed characters plus one left click plus three wheel steps. The press of
    // Shift types nothing and releases are not selected, so neither counts.
    window.collect(7);
    EXPECT_EQ(window.text, (std::vector<std::string>{"a", "A", "\xE9"}));
    EXPECT_EQ(window.buttons, (std::vector<unsigned>{1, 4, 4, 4}));
}

TEST_F(XTestInputDevicesTest, CapsLockAndHeldModifiersAreTheDisplays) {
    ASSERT_TRUE(devices);
    macos::HidOpenResult hid = devices->openHidSystem();
    ASSERT_TRUE(hid.connection);
    EXPECT_TRUE(hid.connection->setCapsLockState(true));
    // The lock is read back both through the HID connection and as a modifier bit, and the two
    // views have to agree after switching on and after switching off.
    EXPECT_EQ(hid.connection->capsLockState(), std::optional<bool>(true));
    EXPECT_NE(devices->currentKeyModifiers() & macos::alphaLock, 0u);
    EXPECT_TRUE(hid.connection->setCapsLockState(false));
    EXPECT_EQ(hid.connection->capsLockState(), std::optional<bool>(false));
    EXPECT_EQ(devices->currentKeyModifiers() & macos::alphaLock, 0u);
    key(56, true);
    // The key is posted as an event and may take effect a little later, so its modifier is waited
    // for. The release is waited for too, which shows that the modifier does not stick.
    EXPECT_TRUE(testsupport::waitFor([&] { return (devices->currentKeyModifiers() & macos::shiftKey) != 0; }));
    key(56, false);
    EXPECT_TRUE(testsupport::waitFor([&] { return (devices->currentKeyModifiers() & macos::shiftKey) == 0; }));
}

TEST_F(XTestInputDevicesTest, TheTapSeesTheSystemsMovesWithItsTag) {
    ASSERT_TRUE(devices);
    // Atomic, so the test can read it safely whichever thread the tap's handler runs on.
    std::atomic<std::int64_t> seen{-1};
    // The mask has all its bits set, so no event type is filtered out.
    auto tap = devices->createListenOnlyTap(~0ull, [&](const macos::InputEvent& event) { seen = event.sourceUserData; });
    ASSERT_TRUE(tap);
    mouse(macos::kCGEventMouseMoved, 300, 300);
    // Other events may end a run early and the move may come late, so the tap is run again until
    // the tag is seen, at most 100 times.
    for (int i = 0; i < 100 && seen.load() == -1; ++i) {
        tap->run(100);
    }
    EXPECT_EQ(seen.load(), kTag);
    // A wake-up ends a run at once.
    std::thread waker([&] { tap->wake(); });
    const auto start = std::chrono::steady_clock::now();
    tap->run(60000);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(XTestInputDevicesTest, TheStandInSettingsSendRemoteInputToTheirDisplay) {
    // Applying the settings replaces the display configuration of the whole process, so the
    // current one is kept for the end of the test.
    const macos::DisplayConfiguration displaysBefore = macos::displayConfiguration();
    testsupport::TempDir folder;
    std::string problem;
    ASSERT_TRUE(macos::applyStandInSettings(
        folder.write("standins.json", "{\"xDisplay\": \"" + xvfb.name() + "\"}"), &problem))
        << problem;
    // The type is left at its default, and the event still has to place the cursor at its
    // location.
    macos::InputEvent event;
    event.location = {77, 88};
    // Goes through the process-wide devices, not the fixture's, because the settings are what must
    // have pointed them at this display. The fixture's server serves as the witness.
    macos::inputDevices()->post(event, macos::EventTapLocation::Hid);
    macos::useInputDevices(nullptr);
    // The display configuration goes back to the synthetic displays.
    macos::setDisplayConfiguration(displaysBefore);
    macos::setFrameSource(nullptr);
    std::string output;
    EXPECT_TRUE(testsupport::waitFor([&] {
        output.clear();
        testsupport::runProgram({"env", "DISPLAY=" + xvfb.name(), "xdotool", "getmouselocation"}, &output);
        return output.rfind("x:77 y:88 ", 0) == 0;
    })) << output;
}

}  // namespace
