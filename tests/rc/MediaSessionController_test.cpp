// The media session controller on the in-process fake library: the session's
// start and options, the media texts both ways (masked in the log), the data
// channel, failures as FatalError, the call quality, and the teardown.
#include "rc/media/MediaSessionController.h"

#include "RcDoubles.h"
#include "common/metrics/Tag.h"
#include "rcprotocol/AppletToConsole_generated.h"
#include "support/LogCount.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/rc/FakeMediaLibrary.h"

#include "common/util/Base64.h"

#include <gtest/gtest.h>

#include <thread>

namespace rctest {
namespace {

using Level = common::ILogger::Level;
using zqxmedialib::ErrorCode;

// Keeps what happened and the thread it happened on as two parallel lists, so events()[i] ran on
// threads()[i]. The lock is needed because several tests call the handler from a thread of their
// own.
class RecordingDataChannel final : public rc::IDataChannelHandler {
public:
    void onDataChannelOpened() override { record("opened"); }
    void onDataChannelClosed() override { record("closed"); }
    void onDataChannelMessage(const char* message) override { record(std::string("message ") + message); }

    // Gives a copy made under the lock, so a test can compare it while another thread goes on
    // recording.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }

private:
    // Runs on the thread that called the handler, so the id stored here shows whether the
    // controller called straight through or went by its task queue. Both lists grow under one lock
    // and stay the same length.
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(event);
        _threads.push_back(std::this_thread::get_id());
    }

    // Mutable because the const getters lock it too.
    mutable std::mutex _mutex;
    std::vector<std::string> _events;
    std::vector<std::thread::id> _threads;
};

// Passes the controller's outgoing texts to the recording service, where tests count them by
// message type. It holds a plain reference, so the service must outlive it; the connection-failed
// callback is ignored here.
class ServiceDelegate final : public rc::MediaSessionControllerDelegate {
public:
    explicit ServiceDelegate(RecordingService& service) : _service(service) {}
    void sendMessageToProcess(const std::string& message) const override { _service.processMessage(message); }
    void mediaSessionConnectionFailed() override {}

private:
    RecordingService& _service;
};

class MediaSessionControllerTest : public testing::Test {
protected:
    // Builds the controller without starting it, so a test can act in between. The provider, the
    // data channel and the delegate are handed over by address or reference and must outlive the
    // controller. The delegate is set before start() because starting already sends messages to
    // the service.
    void makeController(std::shared_ptr<zqxmedialib::ProxyInfo> proxy = nullptr) {
        controller = std::make_unique<rc::MediaSessionController>(
            &provider, common::ILogger::create("MediaSessionController"), scheduler->getTaskQueue("MediaSession"),
            dataChannel, proxy, metrics);
        controller->setDelegate(&delegate);
    }
    // The area is left, top, right, bottom, so the session is expected to be 3200 - 0 wide and
    // 1080 - 0 high.
    void start() {
        makeController();
        controller->start({0, 0, 3200, 1080});
    }
    // Moves virtual time on by 20 ms, which runs the tasks waiting on the controller's queue on
    // the test's own thread. Until a test calls this, queued work stays undone and can be checked
    // as such.
    void tick() { scheduler->advance(std::chrono::milliseconds(20)); }

    // The quality field of each call-quality message sent so far.
    std::vector<int> sentQualities() const {
        std::vector<int> qualities;
        for (const auto& text : library.endpointMessages()) {
            // GetMessage returns a pointer into these bytes, so they must stay alive while the
            // message is read.
            const auto bytes = common::util::base64Decode(text);
            const auto* message = QuillonProtocol::Channels::AppletToConsole::GetMessage(bytes.data());
            // The accessor gives null when the payload is of another type, so other messages to
            // the console are skipped.
            if (const auto* quality = message->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_CallQuality()) {
                qualities.push_back(quality->quality());
            }
        }
        return qualities;
    }

    // Declared first, so it captures from before the other members are built until after they are
    // gone. It takes Trace and up, which lets the secrecy tests search the detailed lines as well.
    testsupport::LogCapture capture{Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The scheduler stops ticking once its last queue has gone.
    std::unique_ptr<common::ITaskQueue> keepTicking = scheduler->getTaskQueue("Test");
    // The controller is never handed this object, yet its library calls are recorded here, so the
    // fake has to exist before start().
    testsupport::FakeMediaLibrary library;
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    FakeScreenCapturer provider;
    RecordingDataChannel dataChannel;
    RecordingService service;
    ServiceDelegate delegate{service};
    // Declared last and so destroyed first, while the library, the provider, the data channel and
    // the delegate it refers to still exist.
    std::unique_ptr<rc::MediaSessionController> controller;
};

TEST_F(MediaSessionControllerTest, StartsOneSessionForTheAreaWithItsListenersAndProvider) {
    start();
    // The listeners are in place before "Start", so no early event is lost, while the frame
    // provider is given only after it.
    const std::vector<std::string> expected = {
        "CreateMediaClientLib(1)", "SetLibListener(set)", "ConfigureLibrary(0)", "SetLoggerListener(set)",
        "CreateMediaSession",      "SetListener(set)",    "SetNetwork(set)",     "SetEndpointMessageListener(set)",
        "ConfigureSession(10)",    "Start",               "SetFrameProvider(set)"};
    // The whole list is compared, so an extra call or a changed order fails as surely as a missing
    // one.
    EXPECT_EQ(library.calls(), expected);
    const auto options = library.options();
    EXPECT_EQ(options.captureWidth, 3200u);
    EXPECT_EQ(options.captureHeight, 1080u);
    EXPECT_EQ(options.dataChannelEnabled, 1u);
    EXPECT_EQ(options.maxFrameRate, 60u);
    EXPECT_EQ(options.connectTimeoutMs, 20000u);
    EXPECT_EQ(library.applicationName(), "Solvane Remote Support");
    // One message announces the attempt and the other its success; when the library gives no
    // session, the second is not sent.
    EXPECT_EQ(service.count<ipcmessages::MediaSessionCreating>(), 1u);
    EXPECT_EQ(service.count<ipcmessages::MediaSessionCreated>(), 1u);
}

TEST_F(MediaSessionControllerTest, TheProxyGoesToTheSessionAndIsReportedWithoutItsSecrets) {
    // Each text goes with its length: 13 for "proxy.example", 4 for "user" and 6 for "s3cret". A
    // changed text needs its number changed too.
    makeController(std::make_shared<zqxmedialib::ProxyInfo>("proxy.example", 13, 3128, "user", 4, "s3cret", 6));
    controller->start({0, 0, 1920, 1080});
    EXPECT_EQ(library.proxy().Host(), "proxy.example");
    EXPECT_EQ(library.proxy().Password(), "s3cret");
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "Got proxy info? Yes"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "ProxyInfo is complete? Yes"), 1u);
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

TEST_F(MediaSessionControllerTest, OffersReachTheLibraryAndAnswersTheServiceWithoutTheirCredentialsInTheLog) {
    start();
    // In a raw string the \r\n stay as backslash and letter, so they are JSON escapes inside the
    // data field and not real line breaks, which JSON does not allow there.
    const std::string offer = R"({"type":"offer","data":"a=ice-ufrag:abcd\r\na=ice-pwd:offerSecret\r\n"})";
    const std::string answer = R"({"type":"answer","data":"a=ice-ufrag:wxyz\r\na=ice-pwd:answerSecret\r\n"})";
    controller->offerReceived(offer);
    // No tick is needed: the offer is passed on within the call, byte for byte.
    EXPECT_EQ(library.serverMessages(), std::vector<std::string>{offer});

    // The join ends the library's call before the next check, so a count of 0 there means the
    // answer was queued and is not merely late.
    std::thread([&] { library.sendMediaMessage(answer); }).join();
    EXPECT_EQ(service.count<ipcmessages::MediaAnswer>(), 0u) << "handed to the main thread";
    tick();
    const auto answers = service.messages<ipcmessages::MediaAnswer>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, answer);

    capture.stop();
    const auto messages = capture.sink().messages();
    const auto shown = [&](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& message) { return message == text; });
    };
    // The log names the type and the size of the text and masks the rest; the size is that of the
    // whole JSON text, not of its data field.
    EXPECT_EQ(shown("pushMediaServerMessage: offer, " + std::to_string(offer.size()) + " bytes ***"), 1);
    EXPECT_EQ(shown("onMediaMessage: answer, " + std::to_string(answer.size()) + " bytes ***"), 1);
    for (const auto& message : messages) {
        // Both passwords end in "Secret", so one search covers the offer and the answer.
        EXPECT_EQ(message.find("Secret"), std::string::npos) << message;
    }
}

// Both texts are still forwarded as answers, even the one that cannot be parsed. Just the log line
// is left out, as there is either no need or no type to show.
TEST_F(MediaSessionControllerTest, ReportsAndTextsThatAreNoJsonGoOutUnlogged) {
    start();
    library.sendMediaMessage(R"({"type":"periodicReport","data":"{}"})");
    library.sendMediaMessage("not json");
    tick();
    EXPECT_EQ(service.count<ipcmessages::MediaAnswer>(), 2u);
    capture.stop();
    for (const auto& message : capture.sink().messages()) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the prefix.
        EXPECT_EQ(message.rfind("onMediaMessage", 0), std::string::npos) << message;
    }
}

// The early offer is not kept for later: even after start() the library has received nothing. A
// caller that gets offers before then has to hold them itself.
TEST_F(MediaSessionControllerTest, AnOfferBeforeTheLibraryListensIsDropped) {
    makeController();
    controller->offerReceived(R"({"type":"offer","data":""})");
    controller->start({0, 0, 1920, 1080});
    EXPECT_TRUE(library.serverMessages().empty());
}

TEST_F(MediaSessionControllerTest, ConnectedOpensTheDataChannelOnTheMainThreadAndSendsTheStream) {
    start();
    // This event leads to a health record and nothing more; the handler is opened by OnConnected
    // below.
    library.session([](zqxmedialib::IMediaSessionListener& listener) { listener.OnDataChannelConnected(); });
    tick();
    EXPECT_TRUE(dataChannel.events().empty()) << "the library's data channel alone opens nothing";
    EXPECT_EQ(metrics->recordsOf(common::metrics::Tag::Health::DataChannelConnected).size(), 1u);

    // The two effects differ in timing. Sending the stream starts at once on the library's thread,
    // while opening the handler waits in the queue for the tick.
    std::thread([&] { library.session([](auto& listener) { listener.OnConnected(); }); }).join();
    EXPECT_TRUE(library.called("StartLocalStreamSending(0, true)"));
    EXPECT_TRUE(dataChannel.events().empty());
    tick();
    EXPECT_EQ(dataChannel.events(), std::vector<std::string>{"opened"});
    EXPECT_EQ(dataChannel.threads().front(), std::this_thread::get_id());
}

TEST_F(MediaSessionControllerTest, ConsoleTextsReachTheHandlerAtOnceOnTheLibrarysThreadUntilStopped) {
    start();
    std::thread::id libraryThread;
    // Unlike the opening, texts from the console skip the queue, so the event is there without a
    // tick and carries this thread's id. A handler must therefore cope with calls from a thread
    // other than the main one.
    std::thread([&] {
        libraryThread = std::this_thread::get_id();
        library.receiveEndpointMessage("text one");
    }).join();
    EXPECT_EQ(dataChannel.events(), std::vector<std::string>{"message text one"});
    EXPECT_EQ(dataChannel.threads().front(), libraryThread);

    // The first stop returns true; a repeated one returns false, writes a debug line and does
    // nothing else seen here.
    EXPECT_TRUE(controller->stop());
    EXPECT_FALSE(controller->stop());
    library.receiveEndpointMessage("text two");
    library.session([](auto& listener) { listener.OnConnected(); });
    tick();
    // Still the one event from before the stop: neither the second text nor the late connection
    // reached the handler, even after a tick.
    EXPECT_EQ(dataChannel.events().size(), 1u);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "MediaSessionController already stopped."), 1u);
}

TEST_F(MediaSessionControllerTest, ErrorEightClosesTheDataChannelAndAsksForARestart) {
    // The error code decides whether the session fails, and the text decides whether a stuck ICE
    // connection is recorded as well. Rows one and two share a code but differ in text; row three
    // has a code that leads to neither.
    const struct {
        ErrorCode code;
        std::string text;
        bool fails;
        bool iceRecord;
    } cases[] = {
        {ErrorCode::ConnectionFailed, "Ice connection failed. (stuck in checking state)", true, true},
        {ErrorCode::ConnectionFailed, "Ice connection failed. (no reachable candidate)", true, false},
        {ErrorCode::NetworkError, "network down", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        // Every row has its own library, channel, service and collector, so counts start at 0 and
        // an error from one row cannot pass for another's.
        testsupport::FakeMediaLibrary fresh;
        RecordingDataChannel channel;
        RecordingService recording;
        ServiceDelegate serviceDelegate{recording};
        auto collector = std::make_shared<testsupport::RecordingMetricsCollector>();
        // Declared after the objects it refers to, so it is destroyed before them at the end of
        // each row.
        rc::MediaSessionController one(&provider, common::ILogger::create("MediaSessionController"),
                                       scheduler->getTaskQueue("MediaSession"), channel, nullptr, collector);
        one.setDelegate(&serviceDelegate);
        one.start({0, 0, 1920, 1080});
        fresh.session([&](auto& listener) { listener.OnSessionError(row.code, row.text.c_str()); });
        tick();
        const auto errors = recording.messages<ipcmessages::FatalError>();
        // This must be an assertion that ends the test, since errors[0] below would read past the
        // end of an empty list.
        ASSERT_EQ(errors.size(), row.fails ? 1u : 0u);
        EXPECT_EQ(channel.events(), row.fails ? std::vector<std::string>{"closed"} : std::vector<std::string>{});
        if (row.fails) {
            EXPECT_EQ(errors[0].type, ipcmessages::FatalError::Type::MediaSessionFailure);
            EXPECT_EQ(errors[0].component, ipcmessages::FatalError::Component::RemoteControl);
            EXPECT_EQ(errors[0].requiredAction, ipcmessages::FatalError::RequiredAction::Restart);
            EXPECT_EQ(errors[0].message, row.text);
        }
        const auto ice = collector->recordsOf(common::metrics::Tag::Health::MediaIceConnectionStuck);
        ASSERT_EQ(ice.size(), row.iceRecord ? 1u : 0u);
        if (row.iceRecord) {
            EXPECT_EQ(std::get<std::string>(ice[0].values.at("message")), row.text);
            EXPECT_EQ(std::get<std::string>(ice[0].values.at("version")), "1.0.0.1");
            EXPECT_EQ(collector->errorTags, std::vector<std::string>{"health-media-ice-connection-stuck"});
        }
    }
}

TEST_F(MediaSessionControllerTest, ALibraryErrorAsksForARestartEvenAfterStop) {
    start();
    // Stopping silences the session's events but not the library's own error listener, which stays
    // set until the controller is destroyed.
    controller->stop();
    std::thread([&] {
        library.library([](auto& listener) { listener.OnLibError(ErrorCode::InternalError, "encoder lost"); });
    }).join();
    tick();
    const auto errors = service.messages<ipcmessages::FatalError>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].requiredAction, ipcmessages::FatalError::RequiredAction::Restart);
    EXPECT_EQ(errors[0].message, "encoder lost");
}

TEST_F(MediaSessionControllerTest, CallQualityGoesToTheConsoleAsOneOfFourValues) {
    start();
    // The values 0 to 3 pass unchanged, while 4 and 5 both become 0. The casts let the test send
    // numbers whether or not the library's type names them.
    for (int quality = 0; quality <= 5; ++quality) {
        library.session([quality](auto& listener) {
            listener.OnCallQualityChanged(static_cast<zqxmedialib::CallQuality>(quality));
        });
    }
    EXPECT_EQ(sentQualities(), (std::vector<int>{0, 1, 2, 3, 0, 0}));
}

TEST_F(MediaSessionControllerTest, ARefusedDataChannelTextIsReportedFalse) {
    start();
    EXPECT_TRUE(controller->sendMessageOnDataChannel("first"));
    // From here on the fake turns texts down, so the first send shows the accepted case and the
    // second the refused one with the same controller.
    library.refuseEndpointMessages();
    EXPECT_FALSE(controller->sendMessageOnDataChannel("second"));
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "SendMessageOnDataChannel failed! message = second"),
              1u);
}

TEST_F(MediaSessionControllerTest, WithoutASessionItAsksForARestartAndStaysInert) {
    // Has to come before start(), which is where the session is asked for. The error is then sent
    // within start() itself, so no tick follows.
    library.giveNoSession();
    start();
    const auto errors = service.messages<ipcmessages::FatalError>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, ipcmessages::FatalError::Type::MediaSessionFailure);
    EXPECT_EQ(errors[0].requiredAction, ipcmessages::FatalError::RequiredAction::Restart);
    EXPECT_EQ(service.count<ipcmessages::MediaSessionCreated>(), 0u);

    // Each of these calls would use the session that does not exist. The ones without a result
    // need only return without crashing; the ones with a result must say false.
    controller->offerReceived(R"({"type":"offer","data":""})");
    controller->startLocalStreamSending();
    controller->stopLocalStreamSending();
    controller->setVideoCaptureListener(nullptr);
    EXPECT_FALSE(controller->sendMessageOnDataChannel("text"));
    EXPECT_FALSE(controller->setVideoBandwidthEstimate(100, 2000));
    EXPECT_FALSE(controller->setVideoMaxQuantization(40));
    EXPECT_TRUE(library.serverMessages().empty());
}

TEST_F(MediaSessionControllerTest, TuningReachesTheSession) {
    start();
    EXPECT_TRUE(controller->setVideoBandwidthEstimate(100, 2000));
    EXPECT_TRUE(controller->setVideoMaxQuantization(40));
    EXPECT_TRUE(library.called("SetVideoBandwidthEstimate(100, 2000)"));
    EXPECT_TRUE(library.called("SetVideoMaxQuantization(40)"));
}

TEST_F(MediaSessionControllerTest, TheLibrarysLogLinesArePlainTexts) {
    start();
    library.logger([](zqxmedialib::ILoggerListener& listener) {
        // The percent signs must come out as they are. Used as a format string, this text would
        // make %s read an argument that was never passed and %n write through one.
        listener.OnError("error %s %n");
        listener.OnWarn("warn");
        listener.OnInfo("info");
        listener.OnDebug("debug");
    });
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Error, "error %s %n"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning, "warn"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "info"), 1u);
    // The library's debug lines are logged one level lower, at Trace.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Trace, "debug"), 1u);
}

TEST_F(MediaSessionControllerTest, TeardownLetsGoOfEverythingAndStopsAConnectedSession) {
    start();
    // A connected session is what makes the teardown include "Stop". It also queues the opening of
    // the data channel, and the next line queues an answer; without a tick both are still waiting
    // when the controller goes.
    library.session([](auto& listener) { listener.OnConnected(); });
    library.sendMediaMessage(R"({"type":"answer","data":""})");
    controller.reset();
    const auto calls = library.calls();
    // Takes the last 8 calls. The start alone made 11, so the range stays inside the list.
    const std::vector<std::string> tail(calls.end() - 8, calls.end());
    // The listeners and the provider are taken back before the session is stopped and released, so
    // the library has no pointer left into a controller that is being destroyed. The session is
    // released before the library that made it.
    const std::vector<std::string> expected = {"SetLibListener(null)",
                                               "SetLoggerListener(null)",
                                               "SetFrameProvider(null)",
                                               "SetListener(null)",
                                               "SetEndpointMessageListener(null)",
                                               "Stop",
                                               "Release(session)",
                                               "Release(library)"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
    EXPECT_EQ(service.count<ipcmessages::MediaAnswer>(), 0u) << "pending tasks are dropped";
}

}  // namespace
}  // namespace rctest
