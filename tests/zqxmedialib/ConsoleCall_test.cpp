// The media library against the technician-console stand-in: the offer and
// the answer, the call coming up, data-channel texts both ways, frames with
// their CRC, the console's scripted states and errors, the time limit, and
// listeners that are never called once reset.
#include "zqxmedialib/MediaClientLib.h"

#include "support/TechnicianConsole.h"
#include "support/ThreadCount.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zqxmedialib::ErrorCode;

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
    void OnLocalAudioSendingStarted() override {}
    void OnLocalAudioSendingStopped() override {}
    void OnNewStream(const char* label) override { record(std::string("OnNewStream(") + label + ")"); }
    void OnPeerDisconnected(const char* /*message*/) override {}
    void OnUserExperienceChanged(zqxmedialib::UserExperienceEventType, bool) override {}
    void OnUserExperienceChanged(const char*, zqxmedialib::UserExperienceEventType, bool) override {}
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
    void OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* newSink) override {
        sink = newSink;
        record(newSink != nullptr ? "OnVideoFrameSinkChange(set)" : "OnVideoFrameSinkChange(null)");
    }

    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = 10s, long times = 1) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, timeout,
                                 [&] { return std::count(_events.begin(), _events.end(), event) >= times; });
    }
    // The first media text of the library whose "type" is this.
    std::string waitForMediaText(const std::string& type, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(_mutex);
        std::string found;
        _changed.wait_for(lock, timeout, [&] {
            for (const auto& text : _mediaTexts) {
                if (text.find("\"type\":\"" + type + "\"") != std::string::npos) {
                    found = text;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }
    std::vector<std::string> threads() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }

    std::atomic<zqxmedialib::INetworkListener*> networkListener{nullptr};
    std::atomic<zqxmedialib::IVideoFrameSink*> sink{nullptr};
    std::atomic<bool> slowQuality{false};
    std::atomic<bool> entered{false};

private:
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(event);
        _threads.push_back(threadName());
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
    std::vector<std::string> _threads;
    std::vector<std::string> _mediaTexts;
};

class ConsoleCall : public testing::Test {
protected:
    void SetUp() override {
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
    void TearDown() override {
        if (session != nullptr) {
            release();
        }
        library->SetLibListener(nullptr);
        library->SetLoggerListener(nullptr);
        library->Release();
        EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() <= threadsBefore; }, 5s))
            << "the library's thread ends with it";
    }

    void startSession() {
        session = library->CreateMediaSession(&program, &options, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                              "Solvane Remote Support", nullptr);
        ASSERT_NE(session, nullptr);
        session->SetListener(&program);
        session->SetNetwork(&program);
        session->SetEndpointMessageListener(&program);
        session->ConfigureSession(10);
        session->Start();
        session->SetFrameProvider(&program);
        ASSERT_NE(program.networkListener.load(), nullptr) << "registered by Start";
    }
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
        program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
        ASSERT_TRUE(console.waitForKind("hello", 10s));
        const std::string answer = program.waitForMediaText("answer");
        ASSERT_FALSE(answer.empty());
        ASSERT_TRUE(console.answer(answer));
        ASSERT_TRUE(console.waitForKind("connected", 10s));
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
    const auto hello = console.waitForKind("hello", 1s);
    EXPECT_EQ(console.reports()[*hello].text({"application"}), "Solvane Remote Support");
    EXPECT_EQ(console.reports()[*hello].at({"width"})->GetInt(), 1920);
    EXPECT_EQ(console.reports()[*hello].at({"height"})->GetInt(), 1080);
    EXPECT_EQ(program.events(), (std::vector<std::string>{"OnConnected", "OnDataChannelConnected"}));
    for (const auto& name : program.threads()) {
        EXPECT_EQ(name, "ZqxMediaIo");
    }
    EXPECT_FALSE(program.waitForMediaText("periodicReport", 5s).empty()) << "while connected";
}

TEST_F(ConsoleCall, AnAnswerWithOtherCredentialsIsRefused) {
    startSession();
    program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
    ASSERT_TRUE(console.waitForKind("hello", 10s));
    ASSERT_FALSE(program.waitForMediaText("answer").empty());
    ASSERT_TRUE(console.answer(R"({"type":"answer","data":"a=ice-ufrag:other\r\na=ice-pwd:guess\r\n"})"));
    EXPECT_TRUE(console.waitForKind("answerRejected", 5s));
    EXPECT_FALSE(program.waitFor("OnConnected", 300ms));
}

TEST_F(ConsoleCall, DataChannelTextsPassBothWays) {
    connect();
    EXPECT_TRUE(session->SendEndpointMessage("bWFjIHRleHQ="));
    const auto sent = console.waitForKind("endpoint", 10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(console.reports()[*sent].text({"text"}), "bWFjIHRleHQ=");
    ASSERT_TRUE(console.command(R"({"do":"sendText","text":"Y29uc29sZQ=="})"));
    EXPECT_TRUE(program.waitFor("OnEndpointMessage(Y29uc29sZQ==)"));
}

TEST_F(ConsoleCall, FramesGoToTheConsoleWithTheirCrcAndOnRequestTheirPixels) {
    connect();
    session->StartLocalStreamSending(0, true);
    ASSERT_TRUE(program.waitFor("OnVideoFrameSinkChange(set)"));
    ASSERT_TRUE(program.waitFor("OnLocalVideoSendingStarted"));
    std::vector<std::uint8_t> pixels(4 * 2 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    }
    program.sink.load()->OnFrame(zqxmedialib::IVideoFrame::CreateFromARGB(pixels.data(), pixels.size(), 4, 2, true, 0, 0));
    const auto header = console.waitForKind("frame", 10s);
    ASSERT_TRUE(header);
    EXPECT_EQ(console.reports()[*header].at({"size"})->GetInt(), 32);
    EXPECT_TRUE(console.reports()[*header].at({"crcOk"})->IsNull()) << "pixels only on request";

    ASSERT_TRUE(console.command(R"({"do":"pixels","enabled":true})"));
    // The console's next text comes after its request.
    ASSERT_TRUE(console.command(R"({"do":"sendText","text":"c3luYw=="})"));
    ASSERT_TRUE(program.waitFor("OnEndpointMessage(c3luYw==)"));
    program.sink.load()->OnFrame(zqxmedialib::IVideoFrame::CreateFromARGB(pixels.data(), pixels.size(), 4, 2, true, 0, 0));
    const auto withPixels = console.waitForKind("frame", 10s, *header + 1);
    ASSERT_TRUE(withPixels);
    EXPECT_TRUE(console.reports()[*withPixels].at({"crcOk"})->GetBool());
    EXPECT_EQ(console.reports()[*withPixels].at({"width"})->GetInt(), 4);

    // Detaching tells the provider before the call returns.
    session->SetFrameProvider(nullptr);
    EXPECT_EQ(program.sink.load(), nullptr);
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
    EXPECT_LT(closed - events.begin(), std::find(events.begin(), events.end(), "OnClosed") - events.begin());
    EXPECT_TRUE(program.waitFor("OnVideoFrameSinkChange(null)"));
    EXPECT_FALSE(session->SendEndpointMessage("bGF0ZQ=="));
}

TEST_F(ConsoleCall, TheConsoleScriptsStatesErrorsAndQuality) {
    connect();
    ASSERT_TRUE(console.command(R"({"do":"quality","quality":3})"));
    ASSERT_TRUE(console.command(R"({"do":"stream","label":"screen"})"));
    ASSERT_TRUE(console.command(R"j({"do":"error","code":8,"text":"Ice connection failed. (stuck in checking state)"})j"));
    ASSERT_TRUE(console.command(R"({"do":"libError","code":9,"text":"encoder lost"})"));
    ASSERT_TRUE(console.command(R"({"do":"state","state":"disconnected"})"));
    ASSERT_TRUE(console.command(R"({"do":"state","state":"connected"})"));
    ASSERT_TRUE(console.command(R"({"do":"drop"})"));
    ASSERT_TRUE(program.waitFor("OnDisconnected", 10s, 2));
    EXPECT_TRUE(program.waitFor("OnCallQualityChanged(3)"));
    EXPECT_TRUE(program.waitFor("OnNewStream(screen)"));
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (stuck in checking state))"));
    EXPECT_TRUE(program.waitFor("OnLibError(9, encoder lost)"));
    const auto events = program.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnConnected"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnDisconnected"), 2);
}

TEST_F(ConsoleCall, ACallThatDoesNotComeUpInTimeFailsAsStuck) {
    options.connectTimeoutMs = 300;
    startSession();
    program.networkListener.load()->OnMediaServerMessage(console.offer().c_str());
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (stuck in checking state))"));
}

TEST_F(ConsoleCall, AConsoleElsewhereIsNeverReached) {
    startSession();
    for (const char* endpoint : {"ws://192.0.2.1:4000/media", "wss://127.0.0.1:4000/media"}) {
        const std::string offer = std::string(R"({"type":"offer","data":"a=endpoint:)") + endpoint +
                                  R"(\r\na=ice-ufrag:abcd\r\n"})";
        program.networkListener.load()->OnMediaServerMessage(offer.c_str());
    }
    program.networkListener.load()->OnMediaServerMessage("not a media text");
    EXPECT_TRUE(program.waitFor("OnSessionError(8, Ice connection failed. (no reachable candidate))"));
    std::this_thread::sleep_for(200ms);
    const auto events = program.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnSessionError(8, Ice connection failed. (no reachable candidate))"),
              2);
    EXPECT_EQ(console.reports().size(), 0u) << "nothing reached the console";
}

TEST_F(ConsoleCall, AResetListenerIsNeverCalledAgain) {
    connect();
    program.slowQuality = true;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(console.command(R"({"do":"quality","quality":1})"));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return program.entered.load(); }));
    // Waits for the call under way, then nothing more comes.
    session->SetListener(nullptr);
    const auto countAtReset = program.events().size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(program.events().size(), countAtReset);
}

TEST_F(ConsoleCall, OptionsWithoutVideoAreaOrDataChannelGiveNoSession) {
    auto noData = options;
    noData.dataChannelEnabled = 0;
    auto noArea = options;
    noArea.captureHeight = 0;
    for (const auto* refused : {&noData, &noArea}) {
        EXPECT_EQ(library->CreateMediaSession(&program, refused, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                              "Solvane Remote Support", nullptr),
                  nullptr);
    }
    EXPECT_EQ(library->CreateMediaSession(&program, nullptr, zqxmedialib::AudioOptions(), zqxmedialib::ProxyInfo(),
                                          "Solvane Remote Support", nullptr),
              nullptr);
}

}  // namespace
