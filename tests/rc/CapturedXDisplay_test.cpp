// The screen capturer over a real X display: Xvfb with two monitors of
// different heights and a painted pattern; all displays composed side by
// side match the pattern pixel for pixel, the rows below the lower monitor
// left as they were.
#include "rc/capture/ScreenCapturer.h"

#include "macos/DisplayStream.h"
#include "macos/XDisplay.h"
#include "support/XvfbServer.h"
#include "support/macos/ScopedDisplays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>((x * 5 + y) & 0xff) << 16) | (static_cast<std::uint32_t>((y * 3) & 0xff) << 8) |
           static_cast<std::uint32_t>((x + y * 7) & 0xff);
}

class KeptFrame final : public zqxmedialib::IVideoFrameSink {
public:
    void OnFrame(zqxmedialib::IVideoFrame* frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        last.reset(frame);
    }
    std::mutex mutex;
    std::unique_ptr<zqxmedialib::IVideoFrame> last;
};

TEST(CapturedXDisplay, AllMonitorsComposedMatchThePaintedScreen) {
    testsupport::XvfbServer xvfb(400, 300);
    // Ends the capture's connection before the server.
    testsupport::ScopedDisplays displays;
    xvfb.setMonitors({{"wide", 0, 0, 240, 200, true}, {"tall", 240, 0, 160, 300, false}});
    xvfb.paint(0, 0, 400, 300, pattern);
    std::string problem;
    ASSERT_TRUE(xvfb.captureAsDisplays(&problem)) << problem;

    KeptFrame sink;
    {
        rc::ScreenCapturer capturer(false, 30, common::ILogger::create("ScreenCapturer"));
        ASSERT_EQ(capturer.init(), rc::IScreenCapturer::ResultCode::Success);
        capturer.OnVideoFrameSinkChange(&sink);
        ASSERT_TRUE(capturer.selectMonitor(2));
        macos::stepDisplayStreams();
        capturer.OnVideoFrameSinkChange(nullptr);
    }
    ASSERT_NE(sink.last, nullptr);
    const auto& frame = *sink.last;
    ASSERT_EQ(frame.Width(), 400);
    ASSERT_EQ(frame.Height(), 300);
    std::size_t wrong = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, frame.Data() + (static_cast<std::size_t>(y) * 400 + x) * 4, 4);
            const bool belowWide = x < 240 && y >= 200;
            const std::uint32_t expected = belowWide ? 0u : 0xff000000u | pattern(x, y);
            wrong += pixel != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
