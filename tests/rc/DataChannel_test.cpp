// The data channel of the remote-control application: the console's
// messages (hostile ones dropped), the channel opening and closing by the
// capture state, and the watchdog on virtual time.
#include "RcApplicationFixture.h"

#include "common/metrics/Tag.h"

#include <thread>

namespace rctest {
namespace {

using Action = ipcmessages::FatalError::RequiredAction;
using Type = ipcmessages::FatalError::Type;
using State = rc::RCApplication::MediaControllerState;
using namespace std::chrono_literals;

// Type 6 and the table written by the callback belong together. The drop test below sends type 6
// with no callback, which gives a well-formed message that lacks its payload.
std::string selectMonitorText(std::uint32_t id) {
    return consoleText(6, [id](flatbuffers::FlatBufferBuilder& builder) {
        return events::CreateSelectMonitor(builder, id).Union();
    });
}

// Covers the three forms the field can take on the wire: an empty optional leaves it out of the
// table, false writes 0 and true writes 1.
std::string ctrlAltDelText(std::optional<bool> released) {
    return consoleText(8, [released](flatbuffers::FlatBufferBuilder& builder) {
        events::CtrlAltDelBuilder table(builder);
        if (released) {
            // FlatBuffers skips a scalar equal to the default it is given. Passing 2, which
            // neither 0 nor 1 can match, makes an explicit false reach the buffer; with a default
            // of 0 it would look the same as an absent field.
            builder.AddElement<std::uint8_t>(events::CtrlAltDel::VT_RELEASED, *released ? 1 : 0, 2);
        }
        return table.Finish().Union();
    });
}

class DataChannelTest : public RcApplicationTest {
protected:
    void SetUp() override { start(); }

    // Counts one type only, so a test can tell the report of the ping phase
    // (DataChannelInitFailed) from that of the reliability phase (DataChannelConnectionLost).
    std::size_t fatalErrorsOf(Type type) const {
        std::size_t count = 0;
        for (const auto& error : fatalErrors()) {
            count += error.type == type ? 1 : 0;
        }
        return count;
    }
    std::size_t pings() const { return sentOfType(AppletPayload::QuillonProtocol_RemoteControl_RemoteEvents_DataChannelTestPing); }
    void receive(const std::string& text) { library.receiveEndpointMessage(text); }
    // Open, picked up, answered once: the reliability phase runs.
    void reliable() {
        // The order matters: the answer needs an open channel, and it takes effect only when the
        // next half-second step runs, which the 500 ms tick brings about.
        openDataChannel();
        receive(pongText());
        tick(500ms);
    }
};

TEST_F(DataChannelTest, APingsFirstAnswerMakesTheChannelReliableAfterOne) {
    openDataChannel();
    EXPECT_EQ(pings(), 1u) << "the first ping goes at once";
    const auto ping = metrics->recordsOf(common::metrics::Tag::Health::DataChannelPing);
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(ping[0].values.at("pingCount")), 1u);
    receive(pongText());
    // The next step comes 500 ms after the first ping. It finds the answer, sends the monitor list
    // in place of a second ping and starts the reliability phase, so the ping count stays at 1.
    tick(500ms);
    EXPECT_EQ(sentOfType(AppletPayload::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList), 1u);
    EXPECT_EQ(pings(), 1u);
    // A second answer must not add another pong record: the metric marks the first answer, not
    // each one.
    receive(pongText());
    tick();
    EXPECT_EQ(metrics->recordsOf(common::metrics::Tag::Health::DataChannelPong).size(), 1u) << "once in its life";
    EXPECT_EQ(logged(Level::Debug, "Datachannel is reliable after 1 number of pings"), 1u);
    EXPECT_EQ(logged(Level::Debug, "Starting DataChannel Reliability Test"), 1u);
}

TEST_F(DataChannelTest, AnyMessageCountsAsTraffic) {
    openDataChannel();
    // Type 11 is not handed to the input applier, as the applier test below shows, yet its arrival
    // alone is enough to end the ping phase.
    receive(consoleText(11));
    tick(500ms);
    EXPECT_EQ(logged(Level::Debug, "Datachannel is reliable after 1 number of pings"), 1u);
}

TEST_F(DataChannelTest, ASilentChannelIsReportedOnceAtTheHundredTwentiethPing) {
    openDataChannel();
    // The first ping went on the tick after the opening; the 120th comes
    // 59.5 s after the opening.
    tick(59470ms);
    // Pings are 500 ms apart, so the 120th comes 119 intervals after the first: 119 * 0.5 s = 59.5
    // s. Checking 30 ms earlier pins the report to that very ping.
    EXPECT_EQ(fatalErrorsOf(Type::DataChannelInitFailed), 0u);
    EXPECT_EQ(pings(), 119u);
    tick(30ms);
    ASSERT_EQ(fatalErrorsOf(Type::DataChannelInitFailed), 1u);
    EXPECT_EQ(pings(), 120u);
    const auto error = fatalErrors().back();
    EXPECT_EQ(error.requiredAction, Action::Nothing);
    EXPECT_EQ(error.message, "Datachannel cannot be initialized!");
    const auto unreliable = metrics->recordsOf(common::metrics::Tag::Health::DataChannelUnreliable);
    ASSERT_EQ(unreliable.size(), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(unreliable[0].values.at("pingCount")), 120u);
    EXPECT_TRUE(metrics->errorTags.empty()) << "a plain record in the ping phase";
    tick(10s);
    // Ten more seconds at two pings a second give 120 + 20 = 140. The report is tied to reaching
    // 120, so passing it does not repeat it.
    EXPECT_EQ(pings(), 140u) << "pinging goes on";
    EXPECT_EQ(fatalErrorsOf(Type::DataChannelInitFailed), 1u);
}

TEST_F(DataChannelTest, SilenceInTheReliabilityPhaseIsReportedOncePerStretch) {
    reliable();
    // The extra 10 ms puts the tick just past 15 s of silence.
    tick(15010ms);
    EXPECT_EQ(fatalErrorsOf(Type::DataChannelConnectionLost), 1u);
    tick(10s);
    EXPECT_EQ(fatalErrorsOf(Type::DataChannelConnectionLost), 1u) << "25 s of silence: still one";
    // An answer ends the silent stretch and allows a new report. The 20 s that follow without
    // traffic then bring the second one.
    receive(pongText());
    tick(5s);
    tick(15s);
    ASSERT_EQ(fatalErrorsOf(Type::DataChannelConnectionLost), 2u);
    EXPECT_EQ(fatalErrors().back().message, "Datachannel connection became unreliable!");
    EXPECT_EQ(fatalErrors().back().requiredAction, Action::Nothing);
    // In this phase each report also leaves an error tag, unlike the one in the ping phase, which
    // is a plain metric record.
    EXPECT_EQ(metrics->errorTags, (std::vector<std::string>{"health-data-channel-unreliable",
                                                            "health-data-channel-unreliable"}));
}

TEST_F(DataChannelTest, ASimulatedBrokenChannelDropsEveryMessage) {
    reliable();
    send(ipcmessages::DiagCommand{ipcmessages::SimulateBrokenDataChannel{}});
    // Answers arrive every 5 s for 20 s, so the channel is never silent for long. The loss is
    // reported all the same, because a dropped message does not count as traffic.
    for (int i = 0; i < 4; ++i) {
        receive(pongText());
        tick(5s);
    }
    EXPECT_EQ(fatalErrorsOf(Type::DataChannelConnectionLost), 1u);
}

TEST_F(DataChannelTest, HoldStopsTheWatchdogAtOnce) {
    openDataChannel();
    // Opening the channel has already started the watchdog, so the pickup only logs that it is
    // running and starts no second one.
    pickUp();
    send(ipcmessages::ConsoleStateChangedRequest{ipcmessages::ConsoleStateChangedRequest::State::Hold});
    EXPECT_EQ(scheduler->getTasksSize(), 0u) << "the pending ping phase ran at once and ended";
    // Read after the hold, so a ping sent while the pending step was being run out would not be
    // mistaken for a later one.
    const auto before = pings();
    tick(5s);
    EXPECT_EQ(pings(), before);
    EXPECT_EQ(logged(Level::Debug, "Datachannel reliable test is already running."), 1u) << "opening started it";
    EXPECT_EQ(logged(Level::Debug, "Reliable test stopped in session init."), 1u);
}

TEST_F(DataChannelTest, OtherConsoleStatesChangeNothing) {
    openDataChannel();
    // The casts pass the raw values 0 and 3. Neither may stop or restart the watchdog.
    send(ipcmessages::ConsoleStateChangedRequest{static_cast<ipcmessages::ConsoleStateChangedRequest::State>(0)});
    send(ipcmessages::ConsoleStateChangedRequest{static_cast<ipcmessages::ConsoleStateChangedRequest::State>(3)});
    tick(1s);
    // One ping at the opening, one at 500 ms and one at 1 s.
    EXPECT_EQ(pings(), 3u);
}

TEST_F(DataChannelTest, NoPingsBeforeTheChannelOpensAndACloseEndsThem) {
    pickUp();
    tick(2s);
    EXPECT_EQ(pings(), 0u);
    openDataChannel();
    tick(1s);
    const auto beforeClose = pings();
    library.session([](zqxmedialib::IMediaSessionListener& listener) { listener.OnClosed(); });
    tick(1s);
    EXPECT_EQ(pings(), beforeClose);
    // The counts cover the whole test. Several seconds pass without a channel, yet the warning
    // comes once and not at every half-second step.
    EXPECT_EQ(logged(Level::Warning, "Datachannel is not connected, dont send any pings."), 1u);
    EXPECT_EQ(logged(Level::Debug, "Reliable test stopped in session init."), 1u);
    // The count goes on from where it was.
    openDataChannel();
    const auto ping = metrics->recordsOf(common::metrics::Tag::Health::DataChannelPing);
    // A record is made for the first ping of each opening, not for each ping, so two openings give
    // two records. If three pings went out before the close, the second record holds 4.
    ASSERT_EQ(ping.size(), 2u);
    EXPECT_EQ(std::get<std::uint32_t>(ping[1].values.at("pingCount")), static_cast<std::uint32_t>(beforeClose + 1));
}

TEST_F(DataChannelTest, OpeningAndClosingTellTheServiceByTheCaptureState) {
    openDataChannel();
    ASSERT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(displayChanges()[0].state, ShareState::CustomerStarted);
    EXPECT_EQ(displayChanges()[0].monitorId, 0u);
    // The message carries the rectangle of the shared monitor as well as its id.
    EXPECT_EQ(displayChanges()[0].rect.right, 1920);

    library.session([](zqxmedialib::IMediaSessionListener& listener) { listener.OnDisconnected(); });
    tick();
    ASSERT_EQ(displayChanges().size(), 2u);
    EXPECT_EQ(displayChanges()[1].state, ShareState::CustomerEnded);
    // With nothing shared, the id is the all-ones value, since 0 is a real monitor.
    EXPECT_EQ(displayChanges()[1].monitorId, 0xFFFFFFFFu);

    send(ipcmessages::ScreenShare{ShareState::TechnicianStarted});
    // Taken after the technician's stop, so that a pause caused by the stop itself is not counted
    // against the opening.
    const auto pausesBefore = doubles.capturer->countOf("pauseCapturing");
    openDataChannel();
    EXPECT_EQ(displayChanges().back().state, ShareState::CustomerEnded) << "stopped: ended";
    EXPECT_EQ(doubles.capturer->countOf("pauseCapturing"), pausesBefore + 1);

    send(ipcmessages::ScreenShare{ShareState::TechnicianEnded});
    send(ipcmessages::ScreenShare{ShareState::CustomerPaused});
    const auto messagesBefore = displayChanges().size();
    openDataChannel();
    EXPECT_EQ(displayChanges().size(), messagesBefore) << "paused: nothing said";
    // Two more pauses than after the stopped opening: the channel opening in the paused state
    // still touches the capturer, though the service is told nothing.
    EXPECT_EQ(doubles.capturer->countOf("pauseCapturing"), pausesBefore + 3);
}

TEST_F(DataChannelTest, SelectMonitorRunsOnTheMainThread) {
    // Joining at once means the message has been fully received before the next line, so a count
    // of 0 shows that the work was put off and not merely late.
    std::thread([&] { receive(selectMonitorText(1)); }).join();
    EXPECT_EQ(doubles.capturer->countOf("selectMonitor(1)"), 0u) << "not on the library's thread";
    tick(100ms);
    EXPECT_EQ(doubles.capturer->countOf("selectMonitor(1)"), 1u);
    ASSERT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(displayChanges()[0].state, ShareState::CustomerStarted);
    EXPECT_EQ(displayChanges()[0].monitorId, 1u);
    EXPECT_EQ(sentOfType(AppletPayload::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList), 1u);

    // An unknown id changes neither the capture nor what the service knows. The console still gets
    // the list, which tells it the selection that holds.
    receive(selectMonitorText(9));
    tick(100ms);
    EXPECT_EQ(logged(Level::Warning, "Invalid monitor ID"), 1u);
    EXPECT_EQ(displayChanges().size(), 1u);
    EXPECT_EQ(sentOfType(AppletPayload::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList), 2u)
        << "the list goes back all the same";
}

TEST_F(DataChannelTest, CtrlAltDelUnlessItsKeysAreReleased) {
    // Absent and false both ask for the key sequence and true does not, hence two requests from
    // three messages.
    for (const auto& released : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        std::thread([&] { receive(ctrlAltDelText(released)); }).join();
    }
    tick(100ms);
    EXPECT_EQ(service.count<ipcmessages::CtrlAltDelRequest>(), 2u);
}

TEST_F(DataChannelTest, InputAndUnknownTypesGoToTheApplierOnTheLibrarysThread) {
    // Types 6 and 8 are missing because they have handlers of their own. No tick follows, so the
    // calls seen below were made inside receive.
    for (const std::uint8_t type : {0, 3, 4, 5, 9, 10, 11, 12, 200}) {
        receive(consoleText(type));
    }
    const auto calls = doubles.applier->calls();
    // Only the last eight calls are compared, since the applier may have been called while the
    // application started. Nine messages give eight calls, because type 11 is kept back.
    const std::vector<std::string> tail(calls.end() - 8, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"onDataChannelMessage(0)", "onDataChannelMessage(3)",
                                              "onDataChannelMessage(4)", "onDataChannelMessage(5)",
                                              "onDataChannelMessage(9)", "onDataChannelMessage(10)",
                                              "onDataChannelMessage(12)", "onDataChannelMessage(200)"}));
}

TEST_F(DataChannelTest, HostileTextsAreDroppedAndTheSessionGoesOn) {
    const std::string valid = selectMonitorText(1);
    const auto bytes = common::util::base64Decode(valid);
    std::vector<std::uint8_t> outOfRange = bytes;
    outOfRange[0] = 0xF0;  // the root offset points far past the buffer
    std::vector<std::uint8_t> random(64);
    for (std::size_t i = 0; i < random.size(); ++i) {
        // A fixed sequence (11, 48, 85 and so on, modulo 256) in place of real randomness, so a
        // failure can be repeated.
        random[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    // The first three fail as base64 text, the next three decode to bytes that are no valid
    // message, and the last two are valid messages without the payload their type needs.
    const std::string cases[] = {
        "not base64 !",
        "QUJD\n",
        "QQ",
        common::util::base64Encode(bytes.data(), bytes.size() / 2),
        common::util::base64Encode(outOfRange),
        common::util::base64Encode(random),
        consoleText(6),
        consoleText(8),
    };
    for (const auto& text : cases) {
        std::thread([&] { receive(text); }).join();
    }
    // Runs whatever was posted to the main thread; without it the zero counts below would prove
    // nothing.
    tick(100ms);
    EXPECT_EQ(doubles.capturer->countOf("selectMonitor(1)"), 0u);
    EXPECT_EQ(service.count<ipcmessages::CtrlAltDelRequest>(), 0u);
    receive(valid);
    tick(100ms);
    EXPECT_EQ(doubles.capturer->countOf("selectMonitor(1)"), 1u) << "the session goes on";
    // Stops the capture before its messages are read.
    capture.stop();
    std::size_t dropped = 0;
    for (const auto& message : capture.sink().messages()) {
        dropped += message.rfind("Data-channel message dropped", 0) == 0 || message.find("without its") != std::string::npos
                       ? 1
                       : 0;
    }
    // Each text leaves exactly one log line of either wording, so none is dropped silently or
    // reported twice.
    EXPECT_EQ(dropped, std::size(cases));
}

}  // namespace
}  // namespace rctest
