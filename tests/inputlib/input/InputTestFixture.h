#pragma once

#include "inputlib/input/ZQXInputServer.h"
#include "inputlib/input/ZQXTerminalInputServerImpl.h"
#include "macos/RecordingInputDevices.h"
#include "support/RecordingKbHost.h"
#include "inputlib/ManualUptimeClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// A started terminal input server over recording input devices and a
// recording keyboard host, on the runtime's manual clock.
class InputServerTest : public ::testing::Test {
protected:
    InputServerTest() {
        // Well after start-up, as a session is.
        clock.advanceMilliseconds(60000);
        server.reset(new CZQXTerminalInputServer(std::make_unique<RecordingKbHost>(host), devices));
        server->Start();
    }

    // Each waits until the input thread has posted it.
    ZQXRESULT mouse(int x, int y, CZQXMouseEventArgs::TMouseAction action,
                    CZQXMouseEventArgs::TMouseButton button = CZQXMouseEventArgs::NONE) {
        return server->GenerateMouseEvent(CZQXMouseEventArgs(x, y, action, button, true));
    }
    ZQXRESULT click(int x, int y) {
        const ZQXRESULT down = mouse(x, y, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::LEFT);
        const ZQXRESULT up = mouse(x, y, CZQXMouseEventArgs::BUTTON_UP, CZQXMouseEventArgs::LEFT);
        return down != ZQX_S_OK ? down : up;
    }
    ZQXRESULT key() { return server->GenerateKeyboardEvent(CZQXKeyboardEventArgs(5, 4, 'a', 0)); }

    ManualUptimeClock clock;
    ScopedRuntime runtime;
    std::shared_ptr<macos::RecordingInputDevices> devices = std::make_shared<macos::RecordingInputDevices>();
    RecordingKbHost::Shared host;
    std::unique_ptr<CZQXTerminalInputServer> server;
};

}  // namespace testsupport
