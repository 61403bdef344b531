// The terminal input server on a virtual X display: its moves land where it
// was told, as xdotool reads the cursor independently.
#include "InputTestFixture.h"

#include "inputlib/keyboard/ZQXKbHost.h"
#include "macos/XTestInputDevices.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "support/XvfbServer.h"

#include <X11/X.h>

namespace {

std::string xdotoolLocation(const std::string& display) {
    std::string output;
    testsupport::runProgram({"env", "DISPLAY=" + display, "xdotool", "getmouselocation"}, &output);
    return output;
}

TEST(XTestServer, MovesAndClicksLandWhereTheServerWasTold) {
    testsupport::ManualUptimeClock clock;
    testsupport::ScopedRuntime runtime;
    clock.advanceMilliseconds(60000);
    testsupport::XvfbServer xvfb(1024, 768);
    std::string problem;
    const auto devices = macos::openXTestInputDevices(xvfb.name(), &problem);
    ASSERT_TRUE(devices) << problem;
    CZQXTerminalInputServer server(IZQXKbHost::Create(devices), devices);
    ASSERT_TRUE(server.Start());

    const auto move = [&](int x, int y, CZQXMouseEventArgs::TMouseAction action) {
        return server.GenerateMouseEvent(CZQXMouseEventArgs(x, y, action, CZQXMouseEventArgs::LEFT, true));
    };
    ASSERT_EQ(move(640, 400, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    EXPECT_TRUE(testsupport::waitFor([&] { return xdotoolLocation(xvfb.name()).rfind("x:640 y:400 ", 0) == 0; }))
        << xdotoolLocation(xvfb.name());
    // The cursor read back counts from the top, as the events do.
    const CZQXPoint cursor = server.Platform().GetMousePos();
    EXPECT_EQ(cursor.x, 640);
    EXPECT_EQ(cursor.y, 400);

    ASSERT_EQ(move(100, 700, CZQXMouseEventArgs::BUTTON_DOWN), ZQX_S_OK);
    ASSERT_EQ(move(120, 650, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    ASSERT_EQ(move(120, 650, CZQXMouseEventArgs::BUTTON_UP), ZQX_S_OK);
    EXPECT_TRUE(testsupport::waitFor([&] { return xdotoolLocation(xvfb.name()).rfind("x:120 y:650 ", 0) == 0; }))
        << xdotoolLocation(xvfb.name());
}

// The session's end: what remote input holds is released and the server
// stopped at once; the display itself has no button held afterwards.
TEST(XTestServer, ReleaseThenStopLeavesNoButtonHeldOnTheDisplay) {
    testsupport::ManualUptimeClock clock;
    testsupport::ScopedRuntime runtime;
    clock.advanceMilliseconds(60000);
    testsupport::XvfbServer xvfb(640, 480);
    const auto devices = macos::openXTestInputDevices(xvfb.name());
    ASSERT_TRUE(devices);
    CZQXTerminalInputServer server(IZQXKbHost::Create(devices), devices);
    ASSERT_TRUE(server.Start());
    for (const auto button : {CZQXMouseEventArgs::LEFT, CZQXMouseEventArgs::RIGHT}) {
        ASSERT_EQ(server.GenerateMouseEvent(CZQXMouseEventArgs(200, 100, CZQXMouseEventArgs::BUTTON_DOWN, button, true)),
                  ZQX_S_OK);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return xvfb.pointerButtons() == (Button1Mask | Button3Mask); }));
    // Moves keep the input thread busy while the releases queue behind them.
    for (int i = 0; i < 200; ++i) {
        server.GenerateMouseEvent(CZQXMouseEventArgs(i, 100, CZQXMouseEventArgs::MOVE, CZQXMouseEventArgs::NONE));
    }
    EXPECT_TRUE(server.ReleaseAllRemotelyPressedButtons());
    EXPECT_TRUE(server.Stop());
    server.Wait();
    EXPECT_EQ(xvfb.pointerButtons(), 0u);
}

}  // namespace
