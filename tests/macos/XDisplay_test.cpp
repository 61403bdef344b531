// A real X display as the Mac's displays: Xvfb with two RandR monitors of
// different sizes and a painted pattern; the monitors become the display
// configuration and each display stream reads its monitor's pixels with
// XShm, pixel for pixel.
#include "macos/DisplayStream.h"
#include "macos/InputEvents.h"
#include "macos/NotificationCenter.h"
#include "macos/RunLoop.h"
#include "macos/StandInSettings.h"
#include "macos/XDisplay.h"
#include "macos/XTestInputDevices.h"

#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

// Gives each pixel a colour that depends on its screen position, with a different mix of x and y
// in each channel, so that a shifted, swapped or wrongly strided read shows up. For example (0, 0)
// gives 0x000000, while (320, 0), the right monitor's first pixel, gives 0xC04040: 2240 & 0xff is
// 0xC0 and 320 & 0xff is 0x40. The top byte stays zero.
std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>((x * 7 + y * 3) & 0xff) << 16) |
           (static_cast<std::uint32_t>((x + y * 5) & 0xff) << 8) | static_cast<std::uint32_t>((x ^ y) & 0xff);
}

// Gives each test an X server of its own with two painted monitors, and puts the shared display,
// frame source, stream script and input device settings back afterwards.
class XDisplayCapture : public testing::Test {
protected:
    XDisplayCapture() {
        // The monitors stand side by side and fill the width of 480. They differ in both width and
        // height, so mixing up their sizes cannot go unnoticed. The strip below the left one, from
        // y 200 to 240, is painted but belongs to neither.
        xvfb.setMonitors({{"left", 0, 0, 320, 200, true}, {"right", 320, 0, 160, 240, false}});
        xvfb.paint(0, 0, 480, 240, pattern);
    }
    // The body runs before the members are destroyed, so the frame source and the input devices
    // are replaced while the server object still exists.
    ~XDisplayCapture() override {
        macos::setDisplayConfiguration(before);
        macos::setFrameSource(nullptr);
        macos::setDisplayStreamScript({});
        // The settings' display takes remote input too.
        macos::useInputDevices(nullptr);
    }

    // Initialised before the constructor's body and before any test code, so it holds the
    // configuration from before the change.
    const macos::DisplayConfiguration before = macos::displayConfiguration();
    testsupport::XvfbServer xvfb{480, 240};
};

TEST_F(XDisplayCapture, TheMonitorsAreTheDisplays) {
    std::string problem;
    const auto display = macos::openXDisplay(xvfb.name(), &problem);
    ASSERT_TRUE(display) << problem;
    const auto& configuration = display->configuration;
    ASSERT_EQ(configuration.displays.size(), 2u);
    EXPECT_EQ(configuration.mainDisplay, configuration.displays[0].id) << "the primary monitor";
    EXPECT_EQ(configuration.displays[0].bounds, (macos::PointRect{0, 0, 320, 200}));
    EXPECT_EQ(configuration.displays[1].bounds, (macos::PointRect{320, 0, 160, 240}));
    ASSERT_EQ(configuration.services.size(), 2u);
    EXPECT_EQ(configuration.services[1].productNames.at("en_US"), "right");
}

TEST_F(XDisplayCapture, EachStreamReadsItsMonitorPixelForPixel) {
    ASSERT_TRUE(xvfb.captureAsDisplays());
    const auto configuration = macos::displayConfiguration();
    macos::DispatchQueue queue("com.kelvoro.quillon");
    std::mutex mutex;
    // Holding the shared pointer keeps each surface alive until its pixels are compared, after the
    // handler has returned.
    std::map<macos::DisplayId, std::shared_ptr<macos::Surface>> frames;
    std::vector<std::unique_ptr<macos::IDisplayStream>> streams;
    for (const auto& one : configuration.displays) {
        streams.push_back(macos::createDisplayStream(
            one.id, static_cast<std::size_t>(one.bounds.width), static_cast<std::size_t>(one.bounds.height),
            macos::kPixelFormatBGRA, {}, queue,
            [&, id = one.id](macos::FrameStatus status, std::uint64_t, const std::shared_ptr<macos::Surface>& surface) {
                if (status == macos::FrameStatus::FrameComplete) {
                    std::lock_guard<std::mutex> lock(mutex);
                    frames[id] = surface;
                }
            }));
        ASSERT_NE(streams.back(), nullptr);
        ASSERT_EQ(streams.back()->start(), 0);
    }
    // One step has to be enough to give each started stream a complete frame.
    macos::stepDisplayStreams();
    for (const auto& one : configuration.displays) {
        SCOPED_TRACE(one.id);
        ASSERT_EQ(frames.count(one.id), 1u);
        const auto& surface = *frames[one.id];
        // Wrong pixels are counted and checked once for each display; a check per pixel could
        // print 64,000 failures for the left monitor alone.
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < surface.height(); ++y) {
            for (std::size_t x = 0; x < surface.width(); ++x) {
                std::uint32_t pixel = 0;
                // Rows are found through bytesPerRow, since a row may be longer than width times
                // four. Copying the bytes reads the pixel without an assumption about alignment.
                std::memcpy(&pixel, surface.baseAddress() + y * surface.bytesPerRow() + x * 4, 4);
                // The pattern was painted in screen coordinates, so the monitor's x offset is
                // added: column 0 of the right stream is screen column 320. Both monitors start at
                // y 0, so y needs no offset. The stream's pixels are opaque, hence the 0xff in the
                // top byte.
                const auto expected = 0xff000000u | pattern(static_cast<int>(one.bounds.x + x), static_cast<int>(y));
                wrong += pixel != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Xlib's own handlers would end the process with the server.
TEST_F(XDisplayCapture, AServerThatGoesTakesTheDisplaysAlongAndLeavesTheProcessRunning) {
    ASSERT_TRUE(xvfb.captureAsDisplays());
    // Opened while the server still runs, so that the loss of the server also hits an input
    // connection already in use.
    const auto input = macos::openXTestInputDevices(xvfb.name());
    ASSERT_TRUE(input);
    int changes = 0;
    const auto observer = macos::defaultNotificationCenter().addObserver(
        macos::kApplicationDidChangeScreenParametersNotification, nullptr,
        [&changes](const macos::Notification&) { ++changes; });
    macos::DispatchQueue queue("com.kelvoro.quillon");
    std::mutex mutex;
    std::vector<macos::FrameStatus> statuses;
    auto stream = macos::createDisplayStream(
        macos::mainDisplayId(), 320, 200, macos::kPixelFormatBGRA, {}, queue,
        [&](macos::FrameStatus status, std::uint64_t, const std::shared_ptr<macos::Surface>&) {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(status);
        });
    ASSERT_EQ(stream->start(), 0);
    // A step before the kill gives the one complete frame expected below, which shows that the
    // stream worked until then.
    macos::stepDisplayStreams();

    xvfb.kill();
    // With the server gone the stream keeps reporting, but as idle and without a new frame. The
    // second step shows that the state lasts and that the loss is not announced twice.
    macos::stepDisplayStreams();
    macos::stepDisplayStreams();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(statuses, (std::vector<macos::FrameStatus>{macos::FrameStatus::FrameComplete,
                                                             macos::FrameStatus::FrameIdle,
                                                             macos::FrameStatus::FrameIdle}));
    }
    std::vector<macos::DisplayId> listed;
    EXPECT_EQ(macos::activeDisplayList(listed), 1002) << "kCGErrorInvalidConnection";
    EXPECT_TRUE(macos::displayConfiguration().displays.empty());
    // The change is announced on the main thread, once.
    EXPECT_EQ(changes, 0);
    auto& loop = macos::IRunLoop::main();
    // The stop is queued behind the announcement already waiting, so the loop delivers that one
    // first and then returns instead of running on.
    loop.post([&loop] { loop.stop(); });
    loop.run();
    EXPECT_EQ(changes, 1);

    // Remote input into the lost display goes nowhere.
    macos::InputEvent move;
    move.type = macos::kCGEventMouseMoved;
    move.location = {10, 10};
    input->post(move, macos::EventTapLocation::Hid);
    // Without its display the device reports the origin, not the position just posted.
    EXPECT_EQ(input->mouseLocation(), (macos::CGPoint{0, 0}));
    stream.reset();
    // The handler refers to the local counter, so it must not stay registered after the test.
    macos::defaultNotificationCenter().removeObserver(observer);
}

TEST_F(XDisplayCapture, TheStandInSettingsNameTheDisplay) {
    testsupport::TempDir folder;
    const std::string good = folder.write("standins.json", "{\"xDisplay\": \"" + xvfb.name() + "\"}");
    std::string problem;
    ASSERT_TRUE(macos::applyStandInSettings(good, &problem)) << problem;
    EXPECT_EQ(macos::displayConfiguration().displays.size(), 2u);

    // No server is expected under this display number, so the settings are refused with a reason.
    const std::string missing = folder.write("missing.json", R"({"xDisplay": ":4999"})");
    EXPECT_FALSE(macos::applyStandInSettings(missing, &problem));
    EXPECT_NE(problem.find("cannot be opened"), std::string::npos) << problem;
    // A display given as a number, not as a string, is refused as well.
    EXPECT_FALSE(macos::applyStandInSettings(folder.write("number.json", R"({"xDisplay": 1})"), &problem));
}

}  // namespace
