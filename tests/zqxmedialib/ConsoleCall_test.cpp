// The media library against the technician-console stand-in: the offer and
// the answer, the call coming up, data-channel texts both ways, frames with
// their CRC and the rectangle that changed, acknowledged by the console, the
// console's scripted states and errors, the time limit, and
// listeners that are never called once reset.
#include "zqxmedialib/MediaClientLib.h"

#include "support/TechnicianConsole.h"
#include "support/ThreadCount.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zqxmedialib::ErrorCode;

// The buffer starts zeroed, so a thread without a name, or a failed call, gives an empty string.
std::string threadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Plays every part of the program the library calls: it records each call
// with the thread it came on.
class Program final : public zqxmedialib::IMediaSessionListener,
                      public zqxmedialib::INetwork,
                      public zqxmedialib::IEndpointMessageListener,
                      public zqxmedialib::IMediaClientLibListener,
                      public zqxmedialib::ILoggerListener,
                      public zqxmedialib::IVideoCaptureListener {
public:
    // Events are kept as text with their arguments, so that a test can wait for one exact call.
    // Code 8 with the message "x" becomes "OnSessionError(8, x)".
    void OnSessionError(ErrorCode code, const char* message) override {
        record("OnSessionError(" + std::to_string(static_cast<int>(code)) + ", " + message + ")");
    }
    void OnConnected() override { record("OnConnected"); }
    void OnDisconnected() override { record("OnDisconnected"); }
    void OnClosed() override { record("OnClosed"); }
    void OnDataChannelConnected() override { record("OnDataChannelConnected"); }
    void OnDataChannelClosed() override { record("OnDataChannelClosed"); }
    void OnLocalVideoSendingStarted() override { record("OnLocalVideoSendingStarted"); }
    void OnLocalVideoSendingStopped() override { record("OnLocalVideoSendingStopped"); }
    // Callbacks with an empty body do not enter the event list, so they cannot disturb the tests
    // that compare or count events.
    void OnLocalAudioSendingStarted() override {}
    void OnLocalAudioSendingStopped() override {}
    void OnNewStream(const char* label) override { record(std::string("OnNewStream(") + label + ")"); }
    void OnPeerDisconnected(const char* /*message*/) override {}
    void OnUserExperienceChanged(zqxmedialib::UserExperienceEventType, bool) override {}
    void OnUserExperienceChanged(const char*, zqxmedialib::UserExperienceEventType, bool) override {}
    // With slowQuality set, `entered` is raised before the pause and the event is recorded after
    // it. A test can therefore act while the call is under way and later see that the call was
    // finished.
    void OnCallQualityChanged(zqxmedialib::CallQuality quality) override {
        if (slowQuality) {
            entered = true;
            std::this_thread::sleep_for(100ms);
        }
        record("OnCallQualityChanged(" + std::to_string(static_cast<int>(quality)) + ")");
    }
    void OnRecordingVolumeLevelChanged(float) override {}
    void OnPlayoutVolumeLevelChanged(float) override {}
    void OnRecordingVolumeChanged(float, bool) override {}
    void OnPlayoutVolumeChanged(float, bool) override {}

    // Media texts have a list of their own, because tests look them up by type and relay them;
    // among the events they would break the exact comparisons.
    void SendMediaMessage(const char* message) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _mediaTexts.emplace_back(message);
        _changed.notify_all();
    }
    void SetNetworkListener(zqxmedialib::INetworkListener* listener) override { networkListener = listener; }
    void OnEndpointMessage(const char* message, const char* /*sender*/) override {
        record(std::string("OnEndpointMessage(") + message + ")");
    }
    void OnDevicesChanged(bool, bool) override {}
    void OnLibError(ErrorCode code, const char* message) override {
        record("OnLibError(" + std::to_string(static_cast<int>(code)) + ", " + message + ")");
    }
    void OnError(const char* /*message*/) override {}
    void OnDebug(const char* /*message*/) override {}
    void OnInfo(const char* /*message*/) override {}
    void OnWarn(const char* /*message*/) override {}
    // The sink is stored before the event is recorded, so a test woken by the event already finds
    // the new pointer.
    void OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* newSink) override {
        sink = newSink;
        record(newSink != nullptr ? "OnVideoFrameSinkChange(set)" : "OnVideoFrameSinkChange(null)");
    }

    // Counts over everything recorded so far, so an event that came before the wait counts too.
    // `times` is for events that repeat: 2 waits for the second occurrence. Returns false when the
    // time runs out.
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = 10s, long times = 1) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout,
                                 [&] { return std::count(_events.begin(), _events.end(), event) >= times; });
    }
    // The first media text of the library whose "type" is this.
    std::string waitForMediaText(const std::string& type, std::chrono::milliseconds timeout = 10s) {
        // The search starts at the first text each time, so a second call with the same type
        // returns the same text. On a timeout `found` stays empty, which callers use as the sign
        // of failure.
        std::unique_lock<std::mutex> lock(_mutex);
        std::string found;
        _changed.wait_for(lock, timeout, [&] {
            for (const auto& text : _mediaTexts) {
                // Matches the member as it is written without spaces, for example "type":"answer",
                // and does not parse the text.
                if (text.find("\"type\":\"" + type + "\"") != std::string::npos) {
                    found = text;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Returns a copy made under the lock, so a test can iterate over it while further events
    // arrive.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }
    // Entry i is the thread on which event i came, because record appends to both lists under one
    // lock.
    std::vector<std::string> threads() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }

    // These four are atomic because callbacks on the library's thread and the test's own thread
    // use them without the mutex.
    std::atomic<zqxmedialib::INetworkListener*> networkListener{nullptr};
    std::atomic<zqxmedialib::IVideoFrameSink*> sink{nullptr};
    std::atomic<bool> slowQuality{false};
    std::atomic<bool> entered{false};

private:
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(event);
        _threads.push_back(threadName());
        // One condition variable serves the events and the media texts, so everyone waiting is
        // woken and checks its own condition.
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
    std::vector<std::string> _threads;
    std::vector<std::string> _mediaTexts;
};

// Holds the library, the console and the program between them. SetUp creates the library without a
// session, so a test can still change the options; startSession or connect then goes as far as the
// test needs, and TearDown undoes it.
class ConsoleCall : public testing::Test {
protected:
    void SetUp() override {
        // Counted before the library exists, so TearDown can tell whether the library's thread has
        // gone.
        threadsBefore = testsupport::threadCount();
        library = zqxmedialib::IMediaClientLib::CreateMediaClientLib(zqxmedialib::LibFeatures{1});
        library->SetLibListener(&program);
        library->SetLoggerListener(&program);
        options.videoEnabled = 1;
        options.captureWidth = 1920;
        options.captureHeight = 1080;
        options.dataChannelEnabled = 1;
        options.reportIntervalSeconds = 1;
        options.maxFrameRate = 60;
        options.connectTimeoutMs = 20000;
    }
    // The session goes before the library that created it, and the listeners are reset before the
    // release. `program` is a member and outlives both.
    void TearDown() override {
        if (session != nullptr) {
            release();
        }
        library->SetLibListener(nullptr);
        library->SetLoggerListener(nullptr);
        library->Release();
        // Polled, since a thread may take a moment to disappear from the count, and compared with
        // <= because a thread that had nothing to do with the library may have ended in the
        // meantime.
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() <= threadsBefore; }, 5s))
            << "the library's thread ends with it";
    }

    void startSession() {
        session = library->CreateMediaSession(&program, &options, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                              "Solvane Remote Support", nullptr);
        ASSERT_NE(session, nullptr);
        // The listener, the network and the message listener are in place before Start, so that
        // nothing the session reports from then on is lost.
        session->SetListener(&program);
        session->SetNetwork(&program);
        session->SetEndpointMessageListener(&program);
        session->ConfigureSession(10);
        session->Start();
        session->SetFrameProvider(&program);
        // The tests feed the console's offer through this pointer, so there is no point in going
        // on without it.
        ASSERT_NE(program.networkListener.load(), nullptr) << "registered by Start";
    }
    // Detaches the frame provider and the listeners before the session is stopped, so the shutdown
    // itself is not reported to the program. Clearing the pointer keeps TearDown from releasing
    // the session twice.
    void release() {
        session->SetFrameProvider(nullptr);
        session->SetListener(nullptr);
        session->SetEndpointMessageListener(nullptr);
        session->Stop();
        session->Release();
        session = nullptr;
    }
    // Offer, hello, answer relayed: the call is up.
    void connect() {
        startSession();
        // The test plays the signalling path: it hands the console's offer to the library, picks
        // up the answer the library sends through SendMediaMessage, and passes that back to the
        // console. Until the console has the answer the call cannot come up.
        program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
        ASSERT_TRUE(console.waitForKind("hello", 10s));
        const std::string answer = program.waitForMediaText("answer");
        ASSERT_FALSE(answer.empty());
        ASSERT_TRUE(console.answer(answer));
        ASSERT_TRUE(console.waitForKind("connected", 10s));
        // The last event of coming up, so tests that follow may use the data channel at once.
        ASSERT_TRUE(program.waitFor("OnDataChannelConnected"));
    }

    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    Program program;
    std::size_t threadsBefore = 0;
    zqxmedialib::IMediaClientLib* library = nullptr;
    zqxmedialib::IMediaSession* session = nullptr;
    zqxmedialib::MediaSessionOptions options;
};

TEST_F(ConsoleCall, TheRelayedAnswerBringsTheCallUpOnTheLibrarysThread) {
    connect();
    // connect has already waited for this report. The search begins at the first report again, so
    // this returns its index straight away.
    const auto hello = console.waitForKind("hello", 1s);
    EXPECT_EQ(console.reports()[*hello].text({"application"}), "Solvane Remote Support");
    EXPECT_EQ(console.reports()[*hello].at({"width"})->GetInt(), 1920);
    EXPECT_EQ(console.reports()[*hello].at({"height"})->GetInt(), 1080);
    // Compares the whole list: the connection is reported before its data channel, and nothing
    // else has come by then.
    EXPECT_EQ(program.events(), (std::vector<std::string>{"OnConnected", "OnDataChannelConnected"}));
    for (const auto& name : program.threads()) {
        EXPECT_EQ(name, "ZqxMediaIo");
    }
    // Reports are set to one per second, so five seconds leave ample room for the first.
    EXPECT_FALSE(program.waitForMediaText("periodicReport", 5s).empty()) << "while connected";
}

TEST_F(ConsoleCall, AnAnswerWithOtherCredentialsIsRefused) {
    startSession();
    program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
    ASSERT_TRUE(console.waitForKind("hello", 10s));
    ASSERT_FALSE(program.waitForMediaText("answer").empty());
    // The program's real answer is left aside and one with made-up credentials is given. In the
    // raw literal \r\n stays as backslash sequences, which become line ends when the JSON is
    // parsed.
    ASSERT_TRUE(console.answer(R"({"type":"answer","data":"a=ice-ufrag:other\r\na=ice-pwd:guess\r\n"})"));
    EXPECT_TRUE(console.waitForKind("answerRejected", 5s));
    // A short wait for something that must not happen; it costs its full 300 ms on every
    // successful run.
    EXPECT_FALSE(program.waitFor("OnConnected", 300ms));
}

TEST_F(ConsoleCall, DataChannelTextsPassBothWays) {
    connect();
    // The text must come out at the other end exactly as it went in, in this direction and in the
    // one below.
    EXPECT_TRUE(session->SendEndpointMessage("bWFjIHRleHQ="));
    const auto sent = console.waitForKind("endpoint", 10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(console.reports()[*sent].text({"text"}), "bWFjIHRleHQ=");
    ASSERT_TRUE(console.command(R"({"do":"sendText","text":"Y29uc29sZQ=="})"));
    EXPECT_TRUE(program.waitFor("OnEndpointMessage(Y29uc29sZQ==)"));
}

TEST_F(ConsoleCall, FramesGoToTheConsoleWithTheirCrcAndOnRequestTheirPixels) {
    connect();
    // Sending has to be started first: that is what makes the library hand the program a sink for
    // its frames.
    session->StartLocalStreamSending(0, true);
    ASSERT_TRUE(program.waitFor("OnVideoFrameSinkChange(set)"));
    ASSERT_TRUE(program.waitFor("OnLocalVideoSendingStarted"));
    // 4 by 2 pixels of 4 bytes are 32 bytes, the size the console reports below. The values i * 7
    // reach 217 at most, so no two bytes are equal and a shifted or swapped byte would change the
    // CRC.
    std::vector<std::uint8_t> pixels(4 * 2 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    }
    program.sink.load()->OnFrame(zqxmedialib::IVideoFrame::CreateFromARGB(pixels.data(), pixels.size(), 4, 2, true, 0, 0));
    const auto header = console.waitForKind("frame", 10s);
    ASSERT_TRUE(header);
    EXPECT_EQ(console.reports()[*header].at({"size"})->GetInt(), 32);
    // A null here means that the console had no pixels to check, as opposed to false for a check
    // that failed.
    EXPECT_TRUE(console.reports()[*header].at({"crcOk"})->IsNull()) << "pixels only on request";

    ASSERT_TRUE(console.command(R"({"do":"pixels","enabled":true})"));
    // The console's next text comes after its request.
    ASSERT_TRUE(console.command(R"({"do":"sendText","text":"c3luYw=="})"));
    ASSERT_TRUE(program.waitFor("OnEndpointMessage(c3luYw==)"));
    program.sink.load()->OnFrame(zqxmedialib::IVideoFrame::CreateFromARGB(pixels.data(), pixels.size(), 4, 2, true, 0, 0));
    // The search starts behind the first frame's report; from the beginning it would find that one
    // again.
    const auto withPixels = console.waitForKind("frame", 10s, *header + 1);
    ASSERT_TRUE(withPixels);
    EXPECT_TRUE(console.reports()[*withPixels].at({"crcOk"})->GetBool());
    EXPECT_EQ(console.reports()[*withPixels].at({"width"})->GetInt(), 4);

    // Detaching tells the provider before the call returns.
    session->SetFrameProvider(nullptr);
    // Read without waiting, because the provider must have been told by the time SetFrameProvider
    // returned.
    EXPECT_EQ(program.sink.load(), nullptr);
}

// 32-bit pixels, rows packed, as the provider hands them over.
struct Picture {
    // The sizes come before the bytes because the initialiser of `bytes` uses them: 16 by 8 gives
    // 512 bytes, each 0x10.
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x10);

    // Sets the four bytes of one pixel to the same value. In a picture of 16 by 8, pixel (15, 7)
    // starts at (7 * 16 + 15) * 4 = 508, the last four of its 512 bytes. The coordinates are not
    // checked.
    void paint(std::uint32_t x, std::uint32_t y, std::uint8_t value) {
        std::fill_n(bytes.begin() + (std::size_t{y} * width + x) * 4, 4, value);
    }
    zqxmedialib::IVideoFrame* frame() const {
        return zqxmedialib::IVideoFrame::CreateFromARGB(bytes.data(), bytes.size(), static_cast<int>(width),
                                                        static_cast<int>(height), true, 0, 0);
    }
    // Computed by zlib from the whole picture, independently of the library. A CRC-32 can use all
    // 32 bits, so it is widened to 64 bits to stay positive when it is compared with the number in
    // the report.
    std::int64_t crc() const { return static_cast<std::int64_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()))); }
};

// Starts each test with the call up, sending started and the console asking for pixels. Tests then
// push a picture into the sink and read the matching report with nextFrame.
class ConsoleFrames : public ConsoleCall {
protected:
    void SetUp() override {
        ConsoleCall::SetUp();
        // A failed assertion inside connect only returns from connect; this wrapper makes it end
        // the set-up as well.
        ASSERT_NO_FATAL_FAILURE(connect());
        session->StartLocalStreamSending(0, true);
        ASSERT_TRUE(program.waitFor("OnLocalVideoSendingStarted"));
        ASSERT_TRUE(console.command(R"({"do":"pixels","enabled":true})"));
        // The console's next text comes after its request.
        ASSERT_TRUE(console.command(R"({"do":"sendText","text":"c3luYw=="})"));
        ASSERT_TRUE(program.waitFor("OnEndpointMessage(c3luYw==)"));
    }
    // The console's report of the next frame after the reports read so far.
    const testsupport::PeerReport* nextFrame(std::chrono::milliseconds timeout = 10s) {
        // Begins at the first report not yet read. On a timeout the position stays where it was,
        // so a frame that arrives later is still found by the next call.
        const auto found = console.waitForKind("frame", timeout, _read);
        if (!found) {
            return nullptr;
        }
        _read = *found + 1;
        return &console.reports()[*found];
    }
    // A missing member becomes -1, which no expected rectangle contains, so the comparison fails
    // with a readable value and no null pointer is followed.
    static std::vector<std::int64_t> rectOf(const testsupport::PeerReport& report) {
        std::vector<std::int64_t> rect;
        for (const char* member : {"x", "y", "width", "height"}) {
            const auto* value = report.at({"rect", member});
            rect.push_back(value != nullptr ? value->GetInt64() : -1);
        }
        return rect;
    }

private:
    std::size_t _read = 0;
};

// Only the rectangle that changed goes, and the console's picture, laid
// over from it, is the frame's, as an independent CRC-32 of the frame says.
TEST_F(ConsoleFrames, EachFrameCarriesTheRectangleThatChangedAndTheConsolesPictureMatchesIt) {
    // One picture is changed from step to step, so each expected rectangle is the difference from
    // the step before and the order of the steps matters.
    Picture picture{16, 8};
    struct Step {
        const char* what;
        std::function<void(Picture&)> change;
        std::vector<std::int64_t> rect;  // x, y, width, height
    };
    // In "one byte of a pixel" the offset (3 * 16 + 9) * 4 + 3 = 231 is the fourth byte of pixel
    // (9, 3), so a change in that byte alone must count. "A whole row" fills 64 bytes from offset
    // 320, which is row 5.
    const Step steps[] = {
        {"the first picture, whole", [](Picture&) {}, {0, 0, 16, 8}},
        {"nothing changed", [](Picture&) {}, {0, 0, 0, 0}},
        {"the first pixel", [](Picture& p) { p.paint(0, 0, 0x80); }, {0, 0, 1, 1}},
        {"the last pixel", [](Picture& p) { p.paint(15, 7, 0x80); }, {15, 7, 1, 1}},
        {"one byte of a pixel", [](Picture& p) { p.bytes[(3 * 16 + 9) * 4 + 3] = 0x7f; }, {9, 3, 1, 1}},
        {"a block inside",
         [](Picture& p) {
             // Rows 2 to 4 and columns 3 to 6 give the rectangle 3, 2 with a width of 4 and a
             // height of 3.
             for (std::uint32_t y = 2; y < 5; ++y) {
                 for (std::uint32_t x = 3; x < 7; ++x) {
                     // At (4, 4) the product is 16, which is the 0x10 already there, so that pixel
                     // does not change. It lies inside the edge columns, and the changed pixels
                     // around it still span the full block.
                     p.paint(x, y, static_cast<std::uint8_t>(x * y));
                 }
             }
         },
         {3, 2, 4, 3}},
        {"two pixels far apart",
         [](Picture& p) {
             // One rectangle has to cover both pixels: columns 1 to 12 are 12 wide and rows 1 to 6
             // are 6 high, though just two pixels inside differ.
             p.paint(12, 1, 0x33);
             p.paint(1, 6, 0x44);
         },
         {1, 1, 12, 6}},
        {"a whole row", [](Picture& p) { std::fill_n(p.bytes.begin() + 5 * 16 * 4, 16 * 4, 0x55); }, {0, 5, 16, 1}},
        {"every pixel", [](Picture& p) { std::fill(p.bytes.begin(), p.bytes.end(), 0x66); }, {0, 0, 16, 8}},
        {"another size", [](Picture& p) { p = Picture{8, 4}; }, {0, 0, 8, 4}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(picture);
        program.sink.load()->OnFrame(picture.frame());
        // Waiting for the report before the next step keeps the frames apart; sent in a burst,
        // some could give way to newer ones and the rectangles would no longer match the steps.
        const auto* report = nextFrame();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->at({"crc"})->GetInt64(), picture.crc());
        // The console's own verdict on the picture it has put together, while the line above
        // checks the CRC that was sent along.
        EXPECT_TRUE(report->at({"crcOk"})->GetBool());
        EXPECT_EQ(rectOf(*report), step.rect);
    }

    // A new request gets the whole picture again.
    ASSERT_TRUE(console.command(R"({"do":"pixels","enabled":true})"));
    // The answering text shows that the console has already dealt with the request before it, as
    // in the set-up.
    ASSERT_TRUE(console.command(R"({"do":"sendText","text":"YWdhaW4="})"));
    ASSERT_TRUE(program.waitFor("OnEndpointMessage(YWdhaW4=)"));
    program.sink.load()->OnFrame(picture.frame());
    const auto* again = nextFrame();
    ASSERT_NE(again, nullptr);
    // The picture is the 8 by 4 one of the last step and has not changed since, so without the new
    // request this would be the empty rectangle.
    EXPECT_EQ(rectOf(*again), (std::vector<std::int64_t>{0, 0, 8, 4}));
    EXPECT_TRUE(again->at({"crcOk"})->GetBool());
}

// Frames do not queue behind a console that is slow to take them: the
// frames that came meanwhile give way to the newest.
TEST_F(ConsoleFrames, BehindAConsoleThatAcknowledgesNothingOnlyTheNewestFrameWaits) {
    ASSERT_TRUE(console.command(R"({"do":"acknowledge","auto":false})"));
    std::vector<Picture> pictures;
    for (std::uint8_t i = 0; i < 10; ++i) {
        pictures.push_back(Picture{8, 4});
        // Each picture has one painted pixel with a value of its own, from 0x20 to 0x29, so the
        // CRC in a report shows which picture arrived.
        pictures.back().paint(i % 8, i % 4, static_cast<std::uint8_t>(0x20 + i));
    }
    // Two unacknowledged frames go, one after the other.
    for (std::size_t i = 0; i < 2; ++i) {
        program.sink.load()->OnFrame(pictures[i].frame());
        const auto* report = nextFrame();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->at({"crc"})->GetInt64(), pictures[i].crc());
    }
    for (std::size_t i = 2; i < pictures.size(); ++i) {
        // Pictures 2 to 9 are handed over without waiting, while two frames are still
        // unacknowledged.
        program.sink.load()->OnFrame(pictures[i].frame());
    }
    EXPECT_EQ(nextFrame(300ms), nullptr) << "a third waits for an acknowledgement";

    ASSERT_TRUE(console.command(R"({"do":"acknowledge","auto":true})"));
    const auto* newest = nextFrame();
    ASSERT_NE(newest, nullptr);
    // The sequence counts the frames that went out, from 0: pictures 0 and 1 were numbers 0 and 1,
    // and the newest is number 2. The seven pictures it replaced used up no number.
    EXPECT_EQ(newest->at({"sequence"})->GetInt(), 2);
    EXPECT_EQ(newest->at({"crc"})->GetInt64(), pictures.back().crc());
    // The console still holds picture 1, so the changed rectangle must be worked out against the
    // last frame sent and not against the last one handed over.
    EXPECT_TRUE(newest->at({"crcOk"})->GetBool());
}

// A frame of the program's own making whose bytes are fewer than its size
// says: the console hears of it without pixels, and the next one comes whole.
TEST_F(ConsoleFrames, AFrameWhoseBytesAreNotItsPixelsGoesWithoutThem) {
    class ShortFrame final : public zqxmedialib::IVideoFrame {
    public:
        // Claims 16 by 8 pixels, which would need 512 bytes, while Size reports 10. Reading by the
        // dimensions would run past the array.
        int Width() const override { return 16; }
        int Height() const override { return 8; }
        const std::uint8_t* Data() const override { return _bytes; }
        std::size_t Size() const override { return sizeof _bytes; }

    private:
        std::uint8_t _bytes[10] = {};
    };
    Picture picture{16, 8};
    program.sink.load()->OnFrame(picture.frame());
    // The first frame makes the console hold a complete 16 by 8 picture, so a later rectangle
    // could in principle be a small one.
    ASSERT_NE(nextFrame(), nullptr);
    program.sink.load()->OnFrame(new ShortFrame);
    const auto* odd = nextFrame();
    ASSERT_NE(odd, nullptr);
    EXPECT_FALSE(odd->at({"pixels"})->GetBool());
    EXPECT_EQ(odd->at({"size"})->GetInt64(), 10);

    // Compared with the first picture just one pixel differs, which would normally give 3, 3, 1,
    // 1. After the frame without pixels the full 0, 0, 16, 8 is expected.
    picture.paint(3, 3, 0x99);
    program.sink.load()->OnFrame(picture.frame());
    const auto* next = nextFrame();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(rectOf(*next), (std::vector<std::int64_t>{0, 0, 16, 8}));
    EXPECT_TRUE(next->at({"crcOk"})->GetBool());
}

TEST_F(ConsoleCall, TheConsolesCloseEndsTheCall) {
    connect();
    session->StartLocalStreamSending(0, true);
    ASSERT_TRUE(program.waitFor("OnVideoFrameSinkChange(set)"));
    ASSERT_TRUE(console.command(R"({"do":"close"})"));
    ASSERT_TRUE(program.waitFor("OnClosed"));
    const auto events = program.events();
    const auto closed = std::find(events.begin(), events.end(), "OnDataChannelClosed");
    ASSERT_NE(closed, events.end());
    // The data channel must be reported closed before the call itself; the two positions in the
    // recorded list are compared.
    EXPECT_LT(closed - events.begin(), std::find(events.begin(), events.end(), "OnClosed") - events.begin());
    EXPECT_TRUE(program.waitFor("OnVideoFrameSinkChange(null)"));
    // Sending after the close is refused through the return value.
    EXPECT_FALSE(session->SendEndpointMessage("bGF0ZQ=="));
}

TEST_F(ConsoleCall, TheConsoleScriptsStatesErrorsAndQuality) {
    connect();
    ASSERT_TRUE(console.command(R"({"do":"quality","quality":3})"));
    ASSERT_TRUE(console.command(R"({"do":"stream","label":"screen"})"));
    // The literal needs the delimiter j because its text contains a closing parenthesis followed
    // by a quote, which would end a plain raw literal early.
    ASSERT_TRUE(console.command(R"j({"do":"error","code":8,"text":"Ice connection failed. (stuck in checking state)"})j"));
    ASSERT_TRUE(console.command(R"({"do":"libError","code":9,"text":"encoder lost"})"));
    ASSERT_TRUE(console.command(R"({"do":"state","state":"disconnected"})"));
    ASSERT_TRUE(console.command(R"({"do":"state","state":"connected"})"));
    ASSERT_TRUE(console.command(R"({"do":"drop"})"));
    // The first OnDisconnected comes from the scripted state and the second from the drop, the
    // last command. Waiting for the second means the whole script has been played.
    ASSERT_TRUE(program.waitFor("OnDisconnected", 10s, 2));
    EXPECT_TRUE(program.waitFor("OnCallQualityChanged(3)"));
    EXPECT_TRUE(program.waitFor("OnNewStream(screen)"));
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (stuck in checking state))"));
    EXPECT_TRUE(program.waitFor("OnLibError(9, encoder lost)"));
    const auto events = program.events();
    // One from connect and one from the scripted return to the connected state.
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnConnected"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnDisconnected"), 2);
}

TEST_F(ConsoleCall, ACallThatDoesNotComeUpInTimeFailsAsStuck) {
    // Set before startSession, because the options are handed over when the session is created.
    options.connectTimeoutMs = 300;
    startSession();
    // The offer is delivered but the library's answer is never relayed to the console, so the call
    // stays half open until the time limit ends it.
    program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (stuck in checking state))"));
}

TEST_F(ConsoleCall, AConsoleElsewhereIsNeverReached) {
    startSession();
    // The first endpoint is on another host; the second is on this machine but uses the wss
    // scheme. Each must be turned down.
    for (const char* endpoint : {"ws://192.0.2.1:4000/media", "wss://127.0.0.1:4000/media"}) {
        const std::string offer = std::string(R"({"type":"offer","data":"a=endpoint:)") + endpoint +
                                  R"(\r\na=ice-ufrag:abcd\r\n"})";
        program.networkListener.load()->OnMediaServerMessage(offer.c_str());
    }
    // A text that is not JSON is passed over without an error of its own, which the count of two
    // below confirms: one for each offer.
    program.networkListener.load()->OnMediaServerMessage("not a media text");
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (no reachable candidate))"));
    // Leaves time for a surplus error, or for a report at the console, to show up before they are
    // counted.
    std::this_thread::sleep_for(200ms);
    const auto events = program.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnSessionError(8, Ice connection failed. (no reachable candidate))"),
              2);
    EXPECT_EQ(console.reports().size(), 0u) << "nothing reached the console";
}

TEST_F(ConsoleCall, AResetListenerIsNeverCalledAgain) {
    connect();
    // Each quality callback now takes 100 ms, so the five commands below keep the library busy
    // long enough for the reset to fall in the middle of a call.
    program.slowQuality = true;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(console.command(R"({"do":"quality","quality":1})"));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return program.entered.load(); }));
    // Waits for the call under way, then nothing more comes.
    session->SetListener(nullptr);
    // The call that was under way has recorded its event by now, so the count already includes it
    // and may not grow any further.
    const auto countAtReset = program.events().size();
    // As long as the five callbacks would take one after the other, so calls still queued would
    // have shown themselves.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(program.events().size(), countAtReset);
}

TEST_F(ConsoleCall, OptionsWithoutVideoAreaOrDataChannelGiveNoSession) {
    // Each copy spoils one field of options that are otherwise good, so a refusal can be put down
    // to that field.
    auto noData = options;
    noData.dataChannelEnabled = 0;
    auto noArea = options;
    noArea.captureHeight = 0;
    for (const auto* refused : {&noData, &noArea}) {
        EXPECT_EQ(library->CreateMediaSession(&program, refused, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                              "Solvane Remote Support", nullptr),
                  nullptr);
    }
    // Null options are refused in the same way, with a null session. As `session` stays null in
    // this test, TearDown releases just the library.
    EXPECT_EQ(library->CreateMediaSession(&program, nullptr, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                          "Solvane Remote Support", nullptr),
              nullptr);
}

}  // namespace
