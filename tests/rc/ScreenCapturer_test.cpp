// The screen capturer and its mixer over the display-stream stand-in: the
// entries and their names, all displays side by side with padded rows,
// selection, the streams' life with the sink, the failures the factory
// reports, and the pace of the frames.
#include "rc/capture/ScreenCapturer.h"
#include "rc/capture/ScreenCapturerFactory.h"
#include "rc/capture/SurfaceMixer.h"

#include "common/metrics/Tag.h"
#include "macos/DisplayStream.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedDisplays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Level = common::ILogger::Level;
using ResultCode = rc::IScreenCapturer::ResultCode;

// The media library's sink: keeps the last frame it took.
class RecordingFrameSink final : public zqxmedialib::IVideoFrameSink {
public:
    // The sink owns the frame it is given. It copies the pixels out under the lock, and since the
    // lock is declared after the owner, the frame is freed only once the lock has been released.
    void OnFrame(zqxmedialib::IVideoFrame* frame) override {
        std::unique_ptr<zqxmedialib::IVideoFrame> owned(frame);
        std::lock_guard<std::mutex> lock(_mutex);
        ++_frames;
        _width = owned->Width();
        _height = owned->Height();
        _pixels.assign(owned->Data(), owned->Data() + owned->Size());
    }
    int frames() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _frames;
    }
    std::pair<int, int> size() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return {_width, _height};
    }
    // Reads the composed frame as rows of exactly _width pixels of 4 bytes, without padding: in a
    // frame 32 wide, pixel (3, 4) starts at byte (4 * 32 + 3) * 4 = 524. A frame must have arrived
    // and the point must lie inside it.
    std::uint32_t pixel(int x, int y) const {
        std::lock_guard<std::mutex> lock(_mutex);
        std::uint32_t value = 0;
        std::memcpy(&value, _pixels.data() + (static_cast<std::size_t>(y) * _width + x) * 4, 4);
        return value;
    }

private:
    mutable std::mutex _mutex;
    int _frames = 0;
    int _width = 0;
    int _height = 0;
    std::vector<std::uint8_t> _pixels;
};

// Two displays of different heights: the main one (id 5, "Left") and a
// lower one to its right (id 9) without a registry name.
class ScreenCapture : public testing::Test {
protected:
    ScreenCapture() {
        macos::DisplayConfiguration configuration;
        // The main display comes second here, so that the order of the entries can't simply be the
        // order of this list. The rectangles are x, y, width, height: display 9 covers 64 to 96
        // across.
        configuration.displays = {macos::Display{9, {64, 0, 32, 12}, 0x610, 2, 22},
                                  macos::Display{5, {0, 0, 64, 16}, 0x610, 1, 11}};
        configuration.mainDisplay = 5;
        // The second service agrees with display 9 on 0x610 and 2 but has 99 where the display has
        // 22, so it must not lend its name.
        configuration.services = {macos::DisplayService{0x610, 1, 11, {{"en_US", "Left"}, {"de_DE", "Links"}}},
                                  macos::DisplayService{0x610, 2, 99, {{"en_US", "Not it"}}}};
        macos::setDisplayConfiguration(configuration);
        // Frames come only when a test calls stepDisplayStreams(), which makes the frame counts
        // exact.
        script.manualPacing = true;
        // Gives display 9 rows longer than its pixels, so a copy that stepped by width * 4 would
        // skew its image.
        script.rowPadding[9] = 16;
        macos::setDisplayStreamScript(script);
    }
    // Lets the capturer go while the sink, the log capture and the displays still stand, as its
    // streams may be delivering until then.
    ~ScreenCapture() override { capturer.reset(); }

    // init() already makes the stream of the selected display, so a test that changes the stream
    // script has to apply it before calling this.
    void make(unsigned long framesPerSecond = 30) {
        capturer = std::make_unique<rc::ScreenCapturer>(false, framesPerSecond, common::ILogger::create("ScreenCapturer"));
        ASSERT_EQ(capturer->init(), ResultCode::Success);
    }
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::ScopedDisplays displays;
    testsupport::LogCapture capture{Level::Trace};
    // Tests edit this copy and hand it over again with setDisplayStreamScript().
    macos::DisplayStreamScript script;
    RecordingFrameSink sink;
    std::unique_ptr<rc::ScreenCapturer> capturer;
};

TEST_F(ScreenCapture, EntriesMainDisplayFirstThenByIdThenAllDisplays) {
    make();
    const auto info = capturer->getMonitorInfo();
    ASSERT_EQ(info.monitors().size(), 3u);
    const auto& main = info.monitors()[0];
    EXPECT_EQ(main.id, 0u) << "its index in the display list, main first";
    EXPECT_EQ(main.name, "Left");
    EXPECT_TRUE(main.primary);
    EXPECT_EQ(main.rect.right, 64);
    const auto& side = info.monitors()[1];
    EXPECT_EQ(side.id, 1u);
    EXPECT_EQ(side.name, "Unknown") << "its serial matches no registry entry";
    EXPECT_EQ(side.rect.left, 64);
    EXPECT_EQ(side.rect.bottom, 12);
    // The joint entry takes the id after the last display. Its size is 64 + 32 = 96 wide and the
    // larger of 16 and 12 high.
    const auto& all = info.monitors()[2];
    EXPECT_TRUE(all.allDisplays);
    EXPECT_EQ(all.id, 2u);
    EXPECT_EQ(all.name, "");
    EXPECT_EQ(all.rect.right, 96);
    EXPECT_EQ(all.rect.bottom, 16);
    EXPECT_EQ(info.selectedMonitorId(), 0u) << "the primary is selected";
    EXPECT_EQ(capturer->getCurrentMonitorRects().size(), 1u) << "its stream is made";
    EXPECT_EQ(macos::startedDisplayStreamCount(), 0u) << "but not started without a sink";
    // Nothing but make() has run here that could start a stream, so the warning comes from init()
    // trying to start without a sink.
    EXPECT_EQ(logged(Level::Warning, "VideoFrameSink is not available, frame capture can not be started."), 1u);
}

TEST_F(ScreenCapture, DisplayNamesFromTheRegistry) {
    make();
    // Each row is checked against display 5, whose numbers are 0x610, 1 and 11; a service has to
    // agree on all three to give its name.
    const struct {
        const char* name;
        std::vector<macos::DisplayService> services;
        bool queryFails;
        std::string expected;
    } cases[] = {
        {"the first match's en_US name",
         {{0x610, 1, 12, {{"en_US", "Other serial"}}}, {0x610, 1, 11, {{"en_US", "Left"}}},
          {0x610, 1, 11, {{"en_US", "Second match"}}}},
         false, "Left"},
        {"a match without an en_US name", {{0x610, 1, 11, {{"de_DE", "Links"}}}}, false, "Unknown"},
        {"an entry without a vendor is passed over",
         {{std::nullopt, 1, 11, {{"en_US", "No vendor"}}}, {0x610, 1, 11, {{"en_US", "Left"}}}}, false, "Left"},
        {"the registry query fails", {{0x610, 1, 11, {{"en_US", "Left"}}}}, true, "Unknown"},
        {"no entry matches", {}, false, "Unknown"},
    };
    // The capturer is made once, before the rows, so these cases also show that GetDisplayName()
    // looks at the registry at each call and doesn't keep the names found by init().
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        macos::DisplayConfiguration configuration = macos::displayConfiguration();
        configuration.services = row.services;
        configuration.servicesFail = row.queryFails;
        macos::setDisplayConfiguration(configuration);
        EXPECT_EQ(capturer->GetDisplayName(5), row.expected);
    }
    // A missing product or serial number counts as 0.
    macos::DisplayConfiguration zeros = macos::displayConfiguration();
    // The display has 0 for both numbers and the service has neither, so they match as 0 and 0.
    // The vendor is present on both sides, since an entry without one is skipped.
    zeros.displays.push_back(macos::Display{12, {96, 0, 8, 8}, 0x610, 0, 0});
    zeros.services = {{0x610, std::nullopt, std::nullopt, {{"en_US", "Zeros"}}}};
    // Set here so that this case doesn't depend on what the last row left in the configuration.
    zeros.servicesFail = false;
    macos::setDisplayConfiguration(zeros);
    EXPECT_EQ(capturer->GetDisplayName(12), "Zeros");
}

TEST_F(ScreenCapture, AllDisplaysSideBySideAtTheTopWithTheRestUntouched) {
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    // Moves from the one stream made by init() to a stream for each display.
    ASSERT_TRUE(capturer->selectMonitor(2));
    EXPECT_EQ(capturer->getCurrentMonitorRects().size(), 2u);
    macos::stepDisplayStreams();
    ASSERT_EQ(sink.size(), (std::pair<int, int>{96, 16})) << "summed width, larger height";
    // The main display first, then the other, each at its offset.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(sink.pixel(x, y), macos::syntheticPixel(5, 0, x, y)) << x << "," << y;
        }
    }
    // Row 0 would match even if the row padding were ignored; the rows after it show that the copy
    // steps by the surface's own row length.
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(sink.pixel(64 + x, y), macos::syntheticPixel(9, 0, x, y)) << x << "," << y;
        }
    }
    // Checks the first and last column of display 9's area, 64 and 95, in the four rows that only
    // the taller main display reaches.
    for (int y = 12; y < 16; ++y) {
        EXPECT_EQ(sink.pixel(64, y), 0u) << "below the lower display";
        EXPECT_EQ(sink.pixel(95, y), 0u);
    }

    // Going back to one display has to shrink the frame and move display 9 from offset 64 to 0.
    ASSERT_TRUE(capturer->selectMonitor(1));
    macos::stepDisplayStreams();
    EXPECT_EQ(sink.size(), (std::pair<int, int>{32, 12}));
    EXPECT_EQ(sink.pixel(3, 4), macos::syntheticPixel(9, 0, 3, 4));
}

TEST_F(ScreenCapture, EveryCompletedFrameOfAnyDisplayMakesOneComposedFrame) {
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    capturer->selectMonitor(2);
    for (int i = 0; i < 3; ++i) {
        macos::stepDisplayStreams();
    }
    // Each step completes one frame on both displays, and each of these is composed and delivered:
    // 3 steps of 2 frames.
    EXPECT_EQ(sink.frames(), 6);
    // Read after the first three steps, when the buffers have reached the size of this layout;
    // five more steps must not make them grow.
    const auto growths = capturer->mixer().bufferGrowths();
    for (int i = 0; i < 5; ++i) {
        macos::stepDisplayStreams();
    }
    EXPECT_EQ(capturer->mixer().bufferGrowths(), growths) << "the buffers are reused";
}

TEST_F(ScreenCapture, SelectingTheSameOrAnUnknownDisplay) {
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    // The capturer had its stream ready since init(), and the arrival of the sink starts it.
    EXPECT_EQ(macos::startedDisplayStreamCount(), 1u);
    EXPECT_TRUE(capturer->selectMonitor(0)) << "already selected";
    // After this the selected id names no entry in the list, so code that looks up the selected
    // monitor must be ready to find none.
    EXPECT_FALSE(capturer->selectMonitor(77));
    EXPECT_EQ(capturer->getMonitorInfo().selectedMonitorId(), 77u) << "the unknown id is kept";
    EXPECT_EQ(macos::startedDisplayStreamCount(), 1u) << "the streams are left as they were";
    EXPECT_EQ(logged(Level::Warning, "Selection Failed. The same monitor selected. MonitorId: 0"), 1u);
    EXPECT_EQ(logged(Level::Warning, "Couldnt find the monitor by id. MonitorId: 77"), 1u);
}

TEST_F(ScreenCapture, ANullSinkStopsAndReleasesTheStreams) {
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    capturer->selectMonitor(2);
    EXPECT_EQ(macos::startedDisplayStreamCount(), 2u);
    // A pause and a null sink differ: the pause stops the streams but keeps them and their rects,
    // the null sink releases both.
    capturer->pauseCapturing();
    EXPECT_EQ(macos::startedDisplayStreamCount(), 0u);
    EXPECT_EQ(capturer->getCurrentMonitorRects().size(), 2u) << "paused streams are kept";
    // Starts the kept streams again, so that the null sink below meets running streams and not
    // paused ones.
    EXPECT_TRUE(capturer->startCapturing());
    capturer->OnVideoFrameSinkChange(nullptr);
    EXPECT_EQ(macos::displayStreamCount(), 0u);
    EXPECT_TRUE(capturer->getCurrentMonitorRects().empty());
    const int framesBefore = sink.frames();
    // With no stream left the step has nothing to deliver, which the unchanged frame count
    // confirms.
    macos::stepDisplayStreams();
    EXPECT_EQ(sink.frames(), framesBefore);
}

// The media library takes the sink away at every pause and gives it back at
// the resume.
TEST_F(ScreenCapture, ASinkGivenBackCapturesTheDisplaysChosenBeforeAgain) {
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    ASSERT_TRUE(capturer->selectMonitor(2));
    // The second round shows that the selection survives being restored, not only the first loss
    // of the sink.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        capturer->OnVideoFrameSinkChange(nullptr);
        EXPECT_EQ(macos::displayStreamCount(), 0u);
        capturer->OnVideoFrameSinkChange(&sink);
        EXPECT_EQ(macos::startedDisplayStreamCount(), 2u) << "both displays of the selection";
        const int framesBefore = sink.frames();
        macos::stepDisplayStreams();
        // One step gives one composed frame for each of the two displays, so a stream started
        // twice or left out would change the count.
        EXPECT_EQ(sink.frames(), framesBefore + 2);
        EXPECT_EQ(sink.size(), (std::pair<int, int>{96, 16}));
    }
    EXPECT_EQ(capturer->getMonitorInfo().selectedMonitorId(), 2u);
}

TEST_F(ScreenCapture, FramesWithoutASinkAreFreed) {
    make();
    // Asked for directly, capture starts even without a sink, so frames are composed that no one
    // takes.
    capturer->startCapturing();
    for (int i = 0; i < 3; ++i) {
        macos::stepDisplayStreams();
    }
    // Proves that frames really were composed; without this the test would pass with nothing to
    // free.
    EXPECT_GT(capturer->mixer().bytesCopied(), 0u);
    // The leak check at the end of the test process finds none of them.
}

TEST_F(ScreenCapture, AStreamThatDoesNotStartStopsTheOthers) {
    // Only display 9 fails, so make() and the sink still start display 5 as usual, and the failure
    // comes with the selection of both.
    script.startResults[9] = 1003;
    macos::setDisplayStreamScript(script);
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    EXPECT_FALSE(capturer->selectMonitor(2));
    // Display 5 could be started but must not go on alone: after one failure the streams of the
    // whole selection are released.
    EXPECT_EQ(macos::displayStreamCount(), 0u);
    EXPECT_EQ(logged(Level::Error, "Display stream start failed. Error: 1003"), 1u);
    EXPECT_EQ(logged(Level::Error, "Start screen capture failed one of all monitors: 9"), 1u);
}

TEST_F(ScreenCapture, AStreamThatCannotBeMadeDoesNotStart) {
    script.uncreatable.insert(5);
    macos::setDisplayStreamScript(script);
    // make() also asserts that init() returns Success, so a stream that can't be made is no
    // failure of init(); it shows only when capture is started.
    make();
    EXPECT_FALSE(capturer->startCapturing());
    EXPECT_TRUE(capturer->getCurrentMonitorRects().empty());
    EXPECT_EQ(logged(Level::Warning, "Screen capture could not start, stream is not available"), 1u);
}

TEST_F(ScreenCapture, FrameStatusesOtherThanCompleteAreOnlyLogged) {
    // Taken one per step: the first step reports an idle frame, the second a blank one, and
    // neither reaches the sink.
    script.statuses[5] = {macos::FrameStatus::FrameIdle, macos::FrameStatus::FrameBlank};
    macos::setDisplayStreamScript(script);
    make();
    capturer->OnVideoFrameSinkChange(&sink);
    macos::stepDisplayStreams();
    macos::stepDisplayStreams();
    EXPECT_EQ(sink.frames(), 0);
    // Stopping makes the stream report its last status, the "Frame stopped" line counted below.
    capturer->stopCapturing();
    EXPECT_EQ(logged(Level::Debug, "Frame idle. DisplayId: 5"), 1u);
    EXPECT_EQ(logged(Level::Debug, "Frame blank. DisplayId: 5"), 1u);
    EXPECT_EQ(logged(Level::Debug, "Frame stopped. DisplayId: 5"), 1u);
}

TEST_F(ScreenCapture, GoingWhileFramesArriveLeavesNothingBehind) {
    // Lets the streams run on their own, so that the capturer is destroyed while frames are on
    // their way.
    script.manualPacing = false;
    macos::setDisplayStreamScript(script);
    for (int round = 0; round < 5; ++round) {
        make(200);
        capturer->OnVideoFrameSinkChange(&sink);
        capturer->selectMonitor(2);
        // At 200 frames a second a frame time is 5 ms, so each round leaves room for about six of
        // them before the capturer goes.
        std::this_thread::sleep_for(30ms);
        capturer.reset();
    }
    EXPECT_EQ(macos::displayStreamCount(), 0u);
    // The sink lives through all five rounds, and only the sum is checked: on a slow machine a
    // single round may see no frame.
    EXPECT_GT(sink.frames(), 0);
}

// The streams' minimum frame time holds the pace: ten frames at 30 per second
// take at least nine frame times however fast the machine is. Waiting for the
// frames, not for a fixed time, keeps a loaded machine from failing the test.
TEST_F(ScreenCapture, NoMoreThanThirtyFramesASecondAtThirty) {
    script.manualPacing = false;
    macos::setDisplayStreamScript(script);
    make(30);
    // Taken before the sink is set, so the time measured can only be longer than the time the
    // frames took.
    const auto start = std::chrono::steady_clock::now();
    capturer->OnVideoFrameSinkChange(&sink);
    ASSERT_TRUE(testsupport::waitFor([&] { return sink.frames() >= 10; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    capturer->OnVideoFrameSinkChange(nullptr);
    // Ten frames have nine gaps between them, as the first may come at once. In whole milliseconds
    // 9 * 33 is 297, and nine tenths of that is 267, which leaves some slack for timer jitter.
    EXPECT_GE(elapsed, 9 * 33ms * 9 / 10);
}

TEST_F(ScreenCapture, TheFactoryReportsWhatFailed) {
    const struct {
        const char* name;
        int listError;
        bool noDisplays;
        ResultCode result;
        const char* text;
    } cases[] = {
        {"listing fails", 1001, false, ResultCode::MonitorEnumerationFailed, "couldn't enumerate monitors"},
        {"no display", 0, true, ResultCode::PrimaryMonitorNotFound, "couldn't find primary monitor"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        macos::DisplayConfiguration configuration = macos::displayConfiguration();
        configuration.listError = row.listError;
        // Each row starts from the configuration the one before it left. The error code is set
        // afresh every time, but a cleared display list stays cleared, so this row has to come
        // last.
        if (row.noDisplays) {
            configuration.displays.clear();
        }
        macos::setDisplayConfiguration(configuration);
        testsupport::MemoryParams params;
        testsupport::RecordingMetricsCollector metrics;
        std::vector<ResultCode> failures;
        auto made = rc::ScreenCapturerFactory::create(
            params, [&](ResultCode result) { failures.push_back(result); }, &metrics);
        EXPECT_EQ(made, nullptr);
        // The callback has to run exactly once, besides the null result.
        EXPECT_EQ(failures, std::vector<ResultCode>{row.result});
        const auto records = metrics.recordsOf(common::metrics::Tag::RemoteControlSession::CreateScreenCapturerFailed);
        ASSERT_EQ(records.size(), 1u);
        // The metric carries the text of the result code, the same as resultCodeToString() gives.
        EXPECT_EQ(std::get<std::string>(records[0].values.at("error")), row.text);
        EXPECT_EQ(metrics.errorTags.size(), 1u);
    }
    // One line for both rows together, so only one of the two failures writes it.
    EXPECT_EQ(logged(Level::Error, "Can't find any display to share."), 1u);
}

TEST_F(ScreenCapture, TheFactoryTakesTheCursorAndTheFrameRateFromTheParameters) {
    // A rate of 0 is a legal value here: the capturer is still made, and the log line below shows
    // 0 and not some default.
    testsupport::MemoryParams params({{"DrawMouseCursor", "1"}, {"ScreenCaptureFPS", "0"}});
    testsupport::RecordingMetricsCollector metrics;
    auto made = rc::ScreenCapturerFactory::create(params, [](ResultCode) {}, &metrics);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(metrics.recordsOf(common::metrics::Tag::RemoteControlSession::ScreenCapturerMac).size(), 1u);
    made.reset();
    EXPECT_EQ(logged(Level::Info, "start screen capture, show cursor: 1, min frame rate: 0."), 1u);
}

TEST(ScreenCapturerResults, TheirTexts) {
    EXPECT_EQ(rc::resultCodeToString(ResultCode::Success), "Success");
    EXPECT_EQ(rc::resultCodeToString(ResultCode::MonitorEnumerationFailed), "couldn't enumerate monitors");
    EXPECT_EQ(rc::resultCodeToString(ResultCode::DesktopDuplicationAccessDenied),
              "create desktop duplication access denied");
    EXPECT_EQ(rc::resultCodeToString(ResultCode::UnknownError), "Unknown Error");
    // A value without a text of its own gives an empty string; it is not reported as "Unknown
    // Error".
    EXPECT_EQ(rc::resultCodeToString(static_cast<ResultCode>(12)), "");
}

TEST(SurfaceMixer, ADisplayWithoutANewFrameKeepsShowingItsLastOne) {
    rc::SurfaceMixer mixer;
    EXPECT_EQ(mixer.GetFrame({1, 2}), nullptr) << "nothing yet";
    // Makes a surface without row padding, every byte set to one value, so a single byte of the
    // composed frame tells which display and which frame it came from.
    const auto surface = [](std::size_t width, std::size_t height, std::uint8_t value) {
        auto made = std::make_shared<macos::Surface>(width, height, width * 4);
        std::memset(made->baseAddress(), value, made->bytesPerRow() * height);
        return made;
    };
    mixer.FrameAvailable(1, surface(2, 2, 0x11));
    mixer.FrameAvailable(2, surface(1, 1, 0x22));
    std::unique_ptr<zqxmedialib::IVideoFrame> first(mixer.GetFrame({1, 2}));
    ASSERT_NE(first, nullptr);
    // Widths add up, 2 + 1, and the height is the larger of 2 and 1. The caller owns the frames
    // that GetFrame() returns.
    EXPECT_EQ(first->Width(), 3);
    EXPECT_EQ(first->Height(), 2);
    EXPECT_EQ(mixer.GetFrame({1, 2}), nullptr) << "no new frame since";
    mixer.FrameAvailable(1, surface(2, 2, 0x33));
    std::unique_ptr<zqxmedialib::IVideoFrame> second(mixer.GetFrame({1, 2}));
    ASSERT_NE(second, nullptr);
    // Rows of 12 bytes: display 1's 8, then display 2's 4.
    EXPECT_EQ(second->Data()[0], 0x33);
    EXPECT_EQ(second->Data()[8], 0x22) << "display 2 sent nothing new: its last image stays";
    // The second row starts at byte 12 and display 1 takes 8 bytes of it, so byte 20 is where
    // display 2 would have its second row.
    EXPECT_EQ(second->Data()[20], 0x00) << "below display 2: the earlier bytes, zeros";
    // A new layout draws every display afresh.
    std::unique_ptr<zqxmedialib::IVideoFrame> alone(mixer.GetFrame({1}));
    EXPECT_EQ(alone, nullptr) << "nothing new";
    // A changed layout alone doesn't make a frame, as the null above shows, so one display has to
    // send something before the swapped order is composed.
    mixer.FrameAvailable(2, surface(1, 1, 0x44));
    std::unique_ptr<zqxmedialib::IVideoFrame> swapped(mixer.GetFrame({2, 1}));
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->Data()[0], 0x44);
    // Display 2 is now first and takes 4 bytes, so display 1 starts at byte 4. Its last surface
    // has to be copied again, because its place has changed.
    EXPECT_EQ(swapped->Data()[4], 0x33) << "display 1 again, though it sent nothing new";
}

// A display that sends nothing while another sends on: its read offset
// stays at its end however often the other is composed (counted on, the
// 32-bit offset wrapped back into the frame after about a thousand
// compositions here and copied its rows shifted and past its end).
TEST(SurfaceMixer, AStillDisplayKeepsItsImageThroughManyCompositions) {
    rc::SurfaceMixer mixer;
    constexpr std::size_t kSide = 1000;
    auto still = std::make_shared<macos::Surface>(kSide, kSide, kSide * 4);
    for (std::size_t row = 0; row < kSide; ++row) {
        // Each row has its own value, repeating after 251 rows and small enough for a byte, so an
        // image moved by a few rows can't pass for the right one.
        std::memset(still->baseAddress() + row * kSide * 4, static_cast<int>(row % 251), kSide * 4);
    }
    auto moving = std::make_shared<macos::Surface>(1, 1, 4);
    // The only frame display 2 ever sends; every later composition has to show this one.
    mixer.FrameAvailable(2, still);
    // Enough compositions for 1000 x 1000 x 4 bytes a time to pass 2^32.
    constexpr int kCompositions = 1100;
    std::unique_ptr<zqxmedialib::IVideoFrame> last;
    // Each round would count on by 4,000,000 bytes, so 2^32 is passed in the 1074th, and 1100
    // rounds go a little beyond it.
    for (int i = 0; i < kCompositions; ++i) {
        // The one surface is used again and again. The value starts over after 255, which doesn't
        // matter, as display 1's pixel isn't checked.
        moving->baseAddress()[0] = static_cast<std::uint8_t>(i);
        mixer.FrameAvailable(1, moving);
        // Frees the frame of the round before, so there are never more than two frames of about 4
        // MB at a time.
        last.reset(mixer.GetFrame({1, 2}));
        ASSERT_NE(last, nullptr);
    }
    ASSERT_EQ(last->Width(), static_cast<int>(kSide + 1));
    const std::size_t composedRow = (kSide + 1) * 4;
    for (std::size_t row = 0; row < kSide; ++row) {
        // A composed row is 1001 * 4 = 4004 bytes, of which the first 4 are display 1's pixel.
        const std::uint8_t* at = last->Data() + row * composedRow + 4;
        ASSERT_EQ(at[0], row % 251) << "row " << row;
        // The last byte of the row, at 4 + 3999 = 4003. Checking both ends of each row catches a
        // sideways shift as well as a wrong row.
        ASSERT_EQ(at[kSide * 4 - 1], row % 251) << "row " << row;
    }
}

}  // namespace
