// The media path end to end: the remote-control application with its real
// parts and the media library, against the technician-console stand-in. The
// test relays the offer and the answer as the service and the backend would.
// The console also reads the display lists as the technician's side does.
#include "RcDoubles.h"
#include "rc/RCApplication.h"
#include "rc/monitor/MonitorInfo.h"

#include "common/metrics/Tag.h"
#include "macos/DisplayStream.h"
#include "macos/Displays.h"
#include "macos/RecordingInputDevices.h"
#include "support/MemoryParams.h"
#include "support/RecordingMetricsCollector.h"
#include "support/TechnicianConsole.h"
#include "support/ThreadCount.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/ScopedDisplays.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace rctest {
namespace {

using namespace std::chrono_literals;
using ShareState = ipcmessages::ScreenShare::State;

class MediaPath : public testing::Test {
protected:
    // Uses the standard parts except for the crash action, which does nothing here so that it
    // cannot end the test process. The application is handed the fixture's scheduler, parameters
    // and service, so each test destroys it before the fixture goes.
    std::unique_ptr<rc::RCApplication> makeApplication() {
        auto parts = rc::RcParts::standard();
        parts.crash = [] {};
        return std::make_unique<rc::RCApplication>(common::IApplication::Arguments{"service"}, *scheduler, params,
                                                   service, metrics, parts);
    }
    // The offer relayed, the session picked up, the answer relayed and the
    // call connected.
    void connect(rc::RCApplication& app) {
        // The offer is delivered before init, so the application starts with it already in hand.
        // The answer appears only after the pickup. An ASSERT in here leaves only this helper,
        // which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        send(app, ipcmessages::MediaOffer{console.offer()});
        ASSERT_TRUE(app.init());
        send(app, ipcmessages::ConsoleStateChangedRequest{ipcmessages::ConsoleStateChangedRequest::State::PickedUp});
        ASSERT_TRUE(until([&] { return service.count<ipcmessages::MediaAnswer>() > 0; }));
        // The first answer is the right one only for a first connection; the test that reconnects
        // takes the newest instead.
        ASSERT_TRUE(console.answer(service.messages<ipcmessages::MediaAnswer>().front().message));
        ASSERT_TRUE(console.waitForKind("connected", 10s));
    }
    static void send(rc::RCApplication& app, const ipcmessages::Message& message) {
        // Goes through the text form of the message, so the parsing of service messages is
        // exercised too.
        app.processMessage(interprocess::IpcMessage::ToString(interprocess::IpcMessage(message)));
    }
    bool until(const std::function<bool()>& condition) {
        // The scheduler's clock is virtual but the media library and the console work in real
        // time, so the ticks are paced by the real clock and given up after 20 s.
        return testsupport::tickInRealTimeUntil(*scheduler, condition, 20s);
    }
    // Frames of two different pictures at the console within 5 s, counted
    // from the reports read so far.
    bool changingFrames() {
        // Starting past the reports already read keeps frames from before the event under test
        // from counting.
        std::size_t next = console.reports().size();
        std::optional<long long> firstCrc;
        return testsupport::tickInRealTimeUntil(
            *scheduler,
            [&] {
                // Waits only 1 ms, so that the scheduler goes on ticking between looks; a long
                // wait here would hold up the application that has to produce the frames.
                const auto frame = console.waitForKind("frame", 1ms, next);
                if (!frame) {
                    return false;
                }
                // Steps past the frame just examined, so each is compared once.
                next = *frame + 1;
                const long long crc = console.reports()[*frame].at({"crc"})->GetInt64();
                if (!firstCrc) {
                    firstCrc = crc;
                }
                // The first frame is compared with itself and so never ends the wait. With
                // checksums 7, 7, 9 the third frame does; a frozen picture repeats 7 until the 5 s
                // are over.
                return crc != *firstCrc;
            },
            5s);
    }
    std::size_t consoleReportsOf(const std::string& payload) const {
        std::size_t count = 0;
        for (const auto& report : console.reports()) {
            count += testsupport::endpointPayloadIs(report, payload) ? 1 : 0;
        }
        return count;
    }

    testsupport::ScopedDisplays displays;
    // Members are initialised in order, so this count is taken before the scheduler and the
    // console exist. The comparison at the end of the first test therefore covers any thread they
    // leave running as well.
    std::size_t threadsBefore = testsupport::threadCount();
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::ITaskQueue> keepTicking = scheduler->getTaskQueue("Test");
    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    testsupport::MemoryParams params;
    RecordingService service;
};

TEST_F(MediaPath, AfterPickUpTheDataChannelCarriesTextsBothWaysUntilTheConsoleCloses) {
    auto app = makeApplication();
    // The backend relays the answer to the console.
    ASSERT_NO_FATAL_FAILURE(connect(*app));

    // The component's ping goes out; the console's answer comes back and
    // the channel is reliable: the display list follows.
    ASSERT_TRUE(until([&] { return console.waitForEndpoint("DataChannelTestPing", 1ms).has_value(); }));
    ASSERT_TRUE(until([&] {
        // The result is not used: the call gives the console's new reports a chance to be read,
        // which the count below depends on.
        console.waitForEndpoint("MonitorList", 1ms);
        return !metrics->recordsOf(common::metrics::Tag::Health::DataChannelPong).empty() &&
               consoleReportsOf("MonitorList") > 0;
    }));
    const auto list = console.waitForEndpoint("MonitorList", 1s);
    ASSERT_TRUE(list);
    const auto& monitorList = console.reports()[*list];
    const auto* monitors = monitorList.at({"message", "Payload", "Monitors"});
    ASSERT_NE(monitors, nullptr);
    ASSERT_TRUE(monitors->IsArray());
    EXPECT_EQ(monitors->Size(), 1u) << "one display on the emulated machine";
    EXPECT_EQ(monitorList.at({"message", "Payload", "SelectedMonitorId"})->GetInt(), 0);
    // The entry for all displays is sent even when there is only one.
    EXPECT_NE(monitorList.at({"message", "Payload", "AllMonitors"}), nullptr);

    // Only a change after this point counts, so an earlier message cannot satisfy the wait for the
    // end of sharing.
    const auto sharedBefore = service.messages<ipcmessages::DisplayChanged>().size();
    ASSERT_TRUE(console.command(R"({"do":"close"})"));
    ASSERT_TRUE(until([&] {
        const auto changes = service.messages<ipcmessages::DisplayChanged>();
        return changes.size() > sharedBefore && changes.back().state == ipcmessages::ScreenShare::State::CustomerEnded;
    }));
    EXPECT_EQ(service.messages<ipcmessages::DisplayChanged>().back().monitorId, 0xFFFFFFFFu);

    // Threads are counted only after the application has been stopped and destroyed, while the
    // console is still there.
    app->stop();
    app.reset();
    EXPECT_EQ(testsupport::threadCount(), threadsBefore) << "the media library's thread is gone";
}

// The picture comes back after every ordinary event of a session: a pause of
// the technician and of the user, a hold, and a dropped connection that the
// console offers again.
TEST_F(MediaPath, ThePictureStaysLiveThroughPausesAHoldAndADroppedConnection) {
    auto app = makeApplication();
    ASSERT_NO_FATAL_FAILURE(connect(*app));
    EXPECT_TRUE(changingFrames()) << "after the pickup";

    // Each pause is paired with the resume from the same side.
    const std::pair<ShareState, ShareState> pauses[] = {{ShareState::TechnicianStarted, ShareState::TechnicianEnded},
                                                        {ShareState::CustomerPaused, ShareState::CustomerResumed}};
    for (const auto& [pause, resume] : pauses) {
        SCOPED_TRACE(ipcmessages::toString(pause));
        send(*app, ipcmessages::ScreenShare{pause});
        // The resume waits until the console has received the streaming control message. Otherwise
        // frames sent before the pause could still be arriving and pass for a picture that came
        // back.
        ASSERT_TRUE(console.waitFor(
            [](const testsupport::PeerReport& report) {
                return report.kind() == "control" && report.text({"message", "kind"}) == "streaming";
            },
            5s, console.reports().size()));
        send(*app, ipcmessages::ScreenShare{resume});
        EXPECT_TRUE(changingFrames());
    }

    using Console = ipcmessages::ConsoleStateChangedRequest;
    // The pickup follows the hold with no tick between, so the application must cope with both
    // arriving together.
    send(*app, Console{Console::State::Hold});
    send(*app, Console{Console::State::PickedUp});
    EXPECT_TRUE(changingFrames()) << "after a hold";

    // Both marks are taken before the drop. The first connection has already left an answer and a
    // "connected" report, and without the marks the waits below would accept those.
    const std::size_t answers = service.count<ipcmessages::MediaAnswer>();
    const std::size_t before = console.reports().size();
    ASSERT_TRUE(console.command(R"({"do":"drop"})"));
    ASSERT_TRUE(console.waitForKind("closed", 5s, before));
    // The new offer waits until the application itself has noticed the loss and told the service,
    // not just until the console has closed.
    ASSERT_TRUE(until([&] {
        const auto changes = service.messages<ipcmessages::DisplayChanged>();
        return !changes.empty() && changes.back().state == ShareState::CustomerEnded;
    }));
    // The same application takes the second offer, with no new init and no new pickup.
    send(*app, ipcmessages::MediaOffer{console.offer()});
    ASSERT_TRUE(until([&] { return service.count<ipcmessages::MediaAnswer>() > answers; }));
    // The newest answer belongs to the new offer; the first one describes the connection that was
    // dropped.
    ASSERT_TRUE(console.answer(service.messages<ipcmessages::MediaAnswer>().back().message));
    ASSERT_TRUE(console.waitForKind("connected", 10s, before));
    EXPECT_TRUE(changingFrames()) << "after the connection came back";

    // Measured in real time with the picture still running, so the limit covers stopping a live
    // capture and connection.
    const auto start = std::chrono::steady_clock::now();
    app->stop();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the teardown";
    // Every display stream must have been released by the teardown.
    EXPECT_EQ(macos::displayStreamCount(), 0u);
}

TEST_F(MediaPath, TheConsoleAsksForCtrlAltDelThenChoosesAllDisplaysAndGetsThemComposed) {
    macos::DisplayConfiguration displays;
    // The displays differ in both width and height, and the second starts at x = 64, where the
    // first ends. A mix-up of sizes or positions would therefore show in the composed frame.
    displays.displays = {macos::Display{3, {0, 0, 64, 48}, 0x610, 1, 1}, macos::Display{4, {64, 0, 32, 40}, 0x610, 2, 2}};
    displays.mainDisplay = 3;
    macos::setDisplayConfiguration(displays);
    macos::DisplayStreamScript script;
    // Gives the rows of display 4 padding after their pixels. A copy that took the row length from
    // the width alone would shear that display's part of the picture.
    script.rowPadding[4] = 24;
    macos::setDisplayStreamScript(script);
    auto app = makeApplication();
    ASSERT_NO_FATAL_FAILURE(connect(*app));
    // Asks the console to check pixels, which is what the crcOk field used below depends on.
    ASSERT_TRUE(console.command(R"({"do":"pixels","enabled":true})"));
    send(*app, ipcmessages::ScreenShare{ipcmessages::ScreenShare::State::CustomerStarted});

    // Frames of the given size whose pixels arrived whole.
    const auto frameOf = [&](int width, int height) {
        return until([&] {
            return console
                .waitFor(
                    [&](const testsupport::PeerReport& report) {
                        // The field may be absent, so it is fetched as a pointer and tested for
                        // null. Width and height are read only after the kind has been checked,
                        // because other reports need not have them.
                        const auto* crcOk = report.at({"crcOk"});
                        return report.kind() == "frame" && report.at({"width"})->GetInt() == width &&
                               report.at({"height"})->GetInt() == height && crcOk != nullptr && crcOk->IsTrue();
                    },
                    1ms)
                .has_value();
        });
    };
    ASSERT_TRUE(frameOf(64, 48)) << "the main display alone";

    // Input, and with it Ctrl+Alt+Del, applies while one display is shared.
    ASSERT_TRUE(console.send(8, "CtrlAltDel", R"("released":true)"));
    // Sent after the release on purpose: once this one has led to a request, the earlier message
    // has had its turn, and a count of exactly 1 shows that it asked for nothing.
    ASSERT_TRUE(console.send(8, "CtrlAltDel"));
    ASSERT_TRUE(until([&] { return service.count<ipcmessages::CtrlAltDelRequest>() > 0; }));
    EXPECT_EQ(service.count<ipcmessages::CtrlAltDelRequest>(), 1u) << "a release asks for nothing";

    // A list already went out when the channel became reliable; the mark makes the wait below look
    // for the one that answers the selection.
    const std::size_t listsBefore = console.reports().size();
    // With two displays the ids 0 and 1 are single ones and 2 stands for both together. The frame
    // is then 64 + 32 = 96 wide and max(48, 40) = 48 high.
    ASSERT_TRUE(console.send(6, "SelectMonitor", R"("monitorId":2)"));
    ASSERT_TRUE(frameOf(96, 48)) << "both side by side: summed width, larger height";
    std::optional<std::size_t> list;
    // The assignment inside the condition keeps the index of the report found, which the checks
    // below read.
    ASSERT_TRUE(until([&] { return (list = console.waitForEndpoint("MonitorList", 1ms, listsBefore)).has_value(); }));
    EXPECT_EQ(console.reports()[*list].at({"message", "Payload", "SelectedMonitorId"})->GetInt(), 2);
    // The combined display is not counted here; it has its own entry beside the list.
    EXPECT_EQ(console.reports()[*list].at({"message", "Payload", "Monitors"})->Size(), 2u);

    app->stop();
    app.reset();
}

TEST_F(MediaPath, TheConsolesMouseAndKeysReachTheMacAsMappedPositionsAndKeys) {
    macos::DisplayConfiguration displays;
    displays.displays = {macos::Display{3, {0, 0, 64, 48}, 0x610, 1, 1}};
    displays.mainDisplay = 3;
    macos::setDisplayConfiguration(displays);
    // Has the size of the single display, so the mapped positions can be compared directly with
    // its edges.
    const auto devices = std::make_shared<macos::RecordingInputDevices>(64, 48);
    macos::useInputDevices(devices);
    auto app = makeApplication();
    ASSERT_NO_FATAL_FAILURE(connect(*app));
    send(*app, ipcmessages::ScreenShare{ipcmessages::ScreenShare::State::CustomerStarted});

    // Builds the console command as text. The fields follow the payload's type name, so they must
    // begin with a comma, and the three closing braces end the payload, the message and the
    // command.
    const auto input = [&](int type, const std::string& table, const std::string& fields) {
        return console.command(
            R"({"do":"send","message":{"@":"QuillonProtocol.Channels.ConsoleToApplet.Message","payload_type":)" +
            std::to_string(type) + R"(,"payload":{"@":"QuillonProtocol.RemoteControl.)" + table + "\"" + fields +
            "}}}");
    };
    // Left open on purpose: the caller adds x and y and closes the brace itself.
    const std::string position = R"(,"position":{"@":"QuillonProtocol.RemoteControl.MouseEvents.MousePosition",)";
    // Gives the first event of the type, or nothing if there is none. The repeated moves below
    // therefore do not disturb the check of the first position.
    const auto posted = [&](std::uint32_t type) -> std::optional<macos::InputEvent> {
        for (const auto& one : devices->posted()) {
            if (one.event.type == type) {
                return one.event;
            }
        }
        return std::nullopt;
    };
    // Moves come only once the capture has given the sharing rectangle.
    ASSERT_TRUE(until([&] {
        // The move is sent again on each round, because one that arrives before the rectangle is
        // known has no effect.
        input(3, "MouseEvents.MouseEvent", R"(,"action":0)" + position + R"("x":-1.0,"y":-1.0})");
        return posted(macos::kCGEventMouseMoved).has_value();
    }));
    EXPECT_EQ(posted(macos::kCGEventMouseMoved)->location, (macos::CGPoint{0, 0}));
    // Position 1.0 on both axes is the far corner. It must land on 63, 47 and not on 64, 48, which
    // would lie outside a display of 64 by 48.
    ASSERT_TRUE(input(3, "MouseEvents.MouseEvent", R"(,"action":1)" + position + R"("x":1.0,"y":1.0})"));
    ASSERT_TRUE(input(3, "MouseEvents.MouseEvent", R"(,"action":2)" + position + R"("x":1.0,"y":1.0})"));
    ASSERT_TRUE(input(4, "KeyboardEvents.CharacterEvent", R"(,"text":"A")"));
    // No keys are held before the first press either, so the wait also needs a key-up event to
    // know that the typing has taken place.
    ASSERT_TRUE(until([&] { return devices->keysHeld().empty() && posted(macos::kCGEventKeyUp).has_value(); }));
    ASSERT_TRUE(until([&] { return posted(macos::kCGEventLeftMouseUp).has_value(); }));
    const auto down = posted(macos::kCGEventLeftMouseDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->location, (macos::CGPoint{63, 47})) << "the last point inside the display";
    EXPECT_EQ(down->clickState, 1);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> keys;
    // Mouse events are mixed in with the keys, so only key presses and releases are kept, in the
    // order they were posted.
    for (const auto& one : devices->posted()) {
        if (one.event.type == macos::kCGEventKeyDown || one.event.type == macos::kCGEventKeyUp) {
            keys.emplace_back(one.event.type, one.event.keyCode);
        }
    }
    // The capital letter takes two keys. Key 56 goes down before key 0 and is also released before
    // it, so the order of the releases is part of the check.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> shiftA = {
        {macos::kCGEventKeyDown, 56}, {macos::kCGEventKeyDown, 0}, {macos::kCGEventKeyUp, 56}, {macos::kCGEventKeyUp, 0}};
    EXPECT_EQ(keys, shiftA);

    app->stop();
    app.reset();
    // The devices are global, so they are put back only after the application that uses them has
    // gone.
    macos::useInputDevices(nullptr);
    EXPECT_TRUE(devices->buttonsHeld().empty());
}

// The console's own reading of the lists we send, fields at their defaults
// left out by us and read back as theirs.
TEST(ConsoleReadsTheDisplayList, EmptyAllDisplaysOnlyAndDefaults) {
    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    const auto read = [&](const rc::MonitorInfo& info) -> rapidjson::Document {
        // Taken before the command, so a later read does not pick up the answer to an earlier one.
        const std::size_t from = console.reports().size();
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can only leave a
        // function that returns void.
        EXPECT_TRUE(console.command(R"({"do":"decode","text":)" +
                                    testsupport::jsonString(info.getAsFlatBufferBase64String()) + "}"));
        const auto decoded = console.waitForKind("decoded", 1s, from);
        rapidjson::Document payload;
        if (decoded) {
            // A deep copy into the document's own allocator, so the result does not depend on the
            // console's reports. If nothing was decoded the document stays null, which the
            // caller's check for an object catches.
            payload.CopyFrom(*console.reports()[*decoded].at({"message", "Payload"}), payload.GetAllocator());
        }
        return payload;
    };

    const auto empty = read(rc::MonitorInfo());
    ASSERT_TRUE(empty.IsObject());
    EXPECT_STREQ(empty["@"].GetString(), "QuillonProtocol_RemoteControl_RemoteEvents_MonitorList");
    EXPECT_EQ(empty["Monitors"].Size(), 0u);
    EXPECT_FALSE(empty.HasMember("AllMonitors"));
    EXPECT_EQ(empty["PrimaryMonitorId"].GetInt(), -1);
    // The unsigned all-ones value is read by the console as a signed number, hence -1.
    EXPECT_EQ(empty["SelectedMonitorId"].GetInt(), -1) << "no selection, 0xFFFFFFFF";

    rc::MonitorInfo allOnly;
    // The last argument marks this as the entry for all displays. It goes into AllMonitors, so the
    // list of single monitors stays empty.
    allOnly.addMonitorInfo(rc::Monitor(1, "", {0, 0, 800, 600}, false, true));
    allOnly.setSelectedMonitorId(1);
    const auto all = read(allOnly);
    EXPECT_EQ(all["Monitors"].Size(), 0u);
    ASSERT_TRUE(all.HasMember("AllMonitors"));
    EXPECT_EQ(all["AllMonitors"]["Id"].GetInt(), 1);
    EXPECT_EQ(all["AllMonitors"]["Rect"]["Right"].GetInt(), 800);
    EXPECT_EQ(all["SelectedMonitorId"].GetInt(), 1);

    rc::MonitorInfo atOrigin;
    // Id 0 at position 0, 0 is the case where a default could be taken for a missing value. The
    // primary and selected ids must come back as 0, not as the -1 that stands for none.
    atOrigin.addMonitorInfo(rc::Monitor(0, "Built-in", {0, 0, 1440, 900}, true, false));
    atOrigin.setSelectedMonitorId(0);
    const auto origin = read(atOrigin);
    ASSERT_EQ(origin["Monitors"].Size(), 1u);
    const auto& first = origin["Monitors"][0];
    EXPECT_EQ(first["Id"].GetInt(), 0) << "left out as the default, read as 0";
    EXPECT_STREQ(first["Name"].GetString(), "Built-in");
    EXPECT_EQ(first["Rect"]["Left"].GetInt(), 0);
    EXPECT_EQ(first["Rect"]["Bottom"].GetInt(), 900);
    EXPECT_EQ(origin["PrimaryMonitorId"].GetInt(), 0);
    EXPECT_EQ(origin["SelectedMonitorId"].GetInt(), 0);
}

}  // namespace
}  // namespace rctest
