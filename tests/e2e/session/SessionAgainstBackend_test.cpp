// An attended session end to end: the session controller with the real
// backend connection controller and the Qt platform adapter's web socket,
// TLS from a test CA, against the scripted backend stand-in of tests/peers
// and the diagnostics commands listening on its chat. The controller's
// timers run on virtual time; where the stand-in must see the real period
// (the heartbeats), virtual time is kept in step with real time, and long
// waits (the silence, the reconnect back-off) run ahead of it.
#include "service/session/BackendPeer.h"
#include "service/session/SessionControllerFixture.h"

#include "service/diagnostics/IDiagnostics.h"
#include "service/systeminfo/ISystemInfo.h"

#include "common/connection/IConnectionController.h"
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/handler/ApplicationFactories.h"
#include "common/params/Params.h"
#include "interprocess/IpcMessage.h"
#include "qtplatform/QtCorePlatform.h"

#include "support/LogCount.h"
#include "support/PlatformNetworkSettings.h"
#include "support/SessionBackend.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;
using Lines = std::vector<std::string>;
namespace p = peer;

// What "/diag help" answers, one chat line per public command in name order.
const Lines kHelp = {"/diag ?",         "/diag get_applet_version",  "/diag get_log_level", "/diag get_param",
                     "/diag help",      "/diag list_params",         "/diag logupload",     "/diag set_log_level",
                     "/diag set_param", "/diag sim_mainthread_stuck"};

std::function<bool(const Report&)> message(const std::string& name, int connection) {
    return [name, connection](const Report& report) {
        return report.kind() == "received" && report.connection() == connection && report.messageName() == name;
    };
}

std::function<bool(const Report&)> reportOf(const std::string& kind, int connection) {
    return [kind, connection](const Report& report) {
        return report.kind() == kind && report.connection() == connection;
    };
}

class SessionAgainstBackendTest : public ::testing::Test, protected SessionCollaborators {
protected:
    SessionAgainstBackendTest() {
        params.websocketUrl = "wss://localhost:" + std::to_string(backend.port()) + "/session/S-1";
        auto logger = common::ILogger::create("ApplicationHandler");
        auto connection = common::application::createConnectionController(*logger, *scheduler, nullptr,
                                                                           platform.get(),
                                                                           helper::ApplicationType::Attended);
        controller = makeController(*scheduler, std::move(connection), scheduler->sharedClock());
        diagnostics = quillon::service::IDiagnostics::create(*controller, parameters, ipc, {}, fileManager);
    }

    ~SessionAgainstBackendTest() override {
        diagnostics.reset();
        controller->unsubscribe(&client);
        controller.reset();
    }

    // Ticks, as fast as the work allows, until the stand-in reports what
    // matches (from report `from` on); its index.
    std::optional<std::size_t> tickUntilReport(const std::function<bool(const Report&)>& match,
                                               std::size_t from = 0, std::chrono::milliseconds limit = 20s) {
        std::optional<std::size_t> found;
        testsupport::tickUntil(
            *scheduler, [&] { return (found = backend.waitFor(match, 0ms, from)).has_value(); }, limit);
        return found;
    }
    bool tickUntil(const std::function<bool()>& condition) { return testsupport::tickUntil(*scheduler, condition); }
    // Reads every report the stand-in has written so far; their count.
    std::size_t drain() {
        backend.waitFor([](const Report&) { return false; }, 0ms);
        return backend.reports().size();
    }
    // Lets whatever is under way finish, so that what did not come is known.
    void tickAWhile() {
        testsupport::tickUntil(*scheduler, [] { return false; }, 300ms);
        drain();
    }
    bool called(const std::string& call) const {
        return std::count(client.calls.begin(), client.calls.end(), call) > 0;
    }
    std::size_t countCalls(const std::string& call) const {
        return static_cast<std::size_t>(std::count(client.calls.begin(), client.calls.end(), call));
    }

    // The Mac's messages of that name on the connection so far, from report
    // `from` on.
    std::vector<Report> received(const std::string& name, int connection, std::size_t from = 0) {
        drain();
        std::vector<Report> found;
        const auto& reports = backend.reports();
        for (std::size_t index = from; index < reports.size(); ++index) {
            if (message(name, connection)(reports[index])) {
                found.push_back(reports[index]);
            }
        }
        return found;
    }
    Lines chatLinesReceived(int connection) {
        Lines lines;
        for (const auto& report : received("SendChatMessage", connection)) {
            lines.push_back(report.text({"message", "Payload", "Command", "Message"}));
        }
        return lines;
    }
    // The ids of the chat lines sent to the user interface, in order.
    Lines chatIdsToUi() const {
        Lines ids;
        for (const auto& sent : ipc.sent) {
            const auto envelope = interprocess::IpcMessage::FromString(sent.payload);
            if (sent.role != helper::ApplicationType::AttendedUi || !envelope) {
                continue;
            }
            if (const auto* line = std::get_if<interprocess::ipcmessages::ChatMessage>(&envelope->message)) {
                ids.push_back(line->messageId);
            }
        }
        return ids;
    }
    State state() const { return controller->getState(); }
    common::ISteadyClock::TimePoint now() const { return scheduler->manualClock().now(); }

    // Waits for the Mac's announcement on that connection.
    Report announcement(int connection) {
        const auto found = tickUntilReport(message("ConnectToSession", connection));
        if (!found) {
            throw std::runtime_error("no ConnectToSession on connection " + std::to_string(connection));
        }
        return backend.reports()[*found];
    }

    testsupport::LogCapture capture{common::ILogger::Level::Info};
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // Keeps the scheduler ticking whatever queues come and go.
    std::unique_ptr<common::ITaskQueue> testQueue = scheduler->getTaskQueue("Test");
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "e2e_session_tests", "en");
    SessionBackend backend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, settings.server};
    common::Params parameters;
    std::unique_ptr<quillon::service::SessionController> controller;
    std::unique_ptr<quillon::service::IDiagnostics> diagnostics;
};

TEST_F(SessionAgainstBackendTest, AnnouncedAcceptedPickedUpKeptAliveAnsweringDiagnosticsAndEndedByTheTechnician) {
    controller->startSession();
    const Report hello = announcement(1);
    EXPECT_EQ(backend.reports().front().kind(), "open");
    EXPECT_EQ(backend.reports().front().text({"path"}), "/session/S-1");
    const common::AddressInfo address(facts);
    EXPECT_EQ(hello.text({"message", "Payload", "SessionId"}), "S-1");
    EXPECT_EQ(hello.text({"message", "Payload", "ExtraInfo"}), "");
    EXPECT_EQ(hello.at({"message", "Payload", "ClientType"})->GetInt(), 3);
    EXPECT_FALSE(hello.at({"message", "Payload", "IsServiceMode"})->GetBool());
    EXPECT_EQ(hello.text({"message", "Payload", "HostName"}), "Anna's Mac");
    EXPECT_EQ(hello.text({"message", "Payload", "IpAddress"}), "192.168.1.20");
    EXPECT_EQ(hello.text({"message", "Payload", "MacAddresses"}), address.getAllMacAddresses());
    EXPECT_FALSE(address.getAllMacAddresses().empty());
    EXPECT_THAT(client.calls, ElementsAre("connecting(false)", "connected(:0 /)"));
    client.calls.clear();

    // Missed events in the list's order: hold 9, pick-up 5, a chat line 6
    // (an old "/diag help", history only), return 7. Replayed by time, the
    // session is picked up, the return changes nothing, and the hold last
    // leaves it on hold; in the list's order it would end up picked up.
    const std::size_t acceptance = backend.reports().size();
    ASSERT_TRUE(backend.command(SessionBackend::accept(
        {p::holdEvent("e-4", 9000), p::pickedUpEvent("e-1", 5000, "Ben"), p::chatEvent("m-1", 6000, 1, "/diag help"),
         p::returnedEvent("e-3", 7000)})));
    ASSERT_TRUE(
        testsupport::tickInRealTimeUntil(*scheduler, [&] { return called("hold") && !chatIdsToUi().empty(); }));
    EXPECT_THAT(client.calls, ElementsAre("accepted", "pickedUp", "hold", "chat(/diag help, history)"));
    EXPECT_EQ(state(), State::Connected);
    EXPECT_THAT(chatIdsToUi(), ElementsAre("m-1"));
    EXPECT_EQ(params.lastEventId, "e-3") << "the last of the missed list";

    // The technician returns; a live "/diag help" is answered in the chat.
    ASSERT_TRUE(backend.command(SessionBackend::event(p::returnedEvent("e-5", 10000))));
    ASSERT_TRUE(testsupport::tickInRealTimeUntil(*scheduler, [&] { return countCalls("pickedUp") == 2; }));
    EXPECT_EQ(state(), State::PickedUp);
    ASSERT_TRUE(backend.command(SessionBackend::event(p::chatEvent("d-1", 11000, 1, "/diag help"))));
    ASSERT_TRUE(testsupport::tickInRealTimeUntil(
        *scheduler, [&] { return received("SendChatMessage", 1).size() >= kHelp.size(); }));
    EXPECT_THAT(chatLinesReceived(1), ElementsAreArray(kHelp)) << "the missed line ran no command";

    // Heartbeats from the acceptance on, every 3 s on the stand-in's clock.
    ASSERT_TRUE(testsupport::tickInRealTimeUntil(
        *scheduler, [&] { return received("Heartbeat", 1, acceptance).size() >= 3; }, 15s));
    const auto beats = received("Heartbeat", 1, acceptance);
    for (std::size_t index = 1; index < 3; ++index) {
        const double interval = beats[index].time() - beats[index - 1].time();
        EXPECT_GT(interval, 2.5) << "heartbeat " << index;
        EXPECT_LT(interval, 3.5) << "heartbeat " << index;
    }

    // The technician ends the session: the final message, then the Mac's
    // closing handshake.
    ASSERT_TRUE(backend.command(SessionBackend::event(p::endedEvent("e-6", 12000, 1))));
    const auto closed = tickUntilReport(reportOf("closed", 1));
    ASSERT_TRUE(closed);
    EXPECT_EQ(backend.reports()[*closed].at({"code"})->GetInt(), 1000);
    ASSERT_TRUE(tickUntil([&] { return state() == State::Done; }));
    EXPECT_EQ(backend.receivedNames(1).back(), "CustomerSessionEnd");
    EXPECT_TRUE(controller->isMessageSentToBackend());
    EXPECT_THAT(client.calls, Contains("disconnecting(TechnicianClose)"));
    EXPECT_EQ(client.calls.back(), "done(TechnicianClose)");
    tickAWhile();
    EXPECT_FALSE(backend.waitFor(reportOf("open", 2), 0ms)) << "no reconnect after the end";
}

// The poller reads this machine; the stand-in reads each JSON text.
TEST_F(SessionAgainstBackendTest, ATechnicianWhoPollsGetsTheSnapshotOnceAndFourSamplesEachSecondUntilTheStop) {
    const auto poller = quillon::service::ISystemInfo::Create(*controller, scheduler->getTaskQueue("SystemInfo"));
    controller->startSession();
    announcement(1);
    ASSERT_TRUE(backend.command(SessionBackend::accept({p::pickedUpEvent("e-1", 1000, "Ben")})));
    ASSERT_TRUE(tickUntil([&] { return called("pickedUp"); }));
    const auto sendCommand = [this](int member, const char* name) {
        return backend.command(R"({"do":"send","payload_type":7,"payload":)" +
                               p::customerCommand(member, p::table(std::string("Customer.CustomerCommands.") + name)) +
                               "}");
    };
    // The type name of each text, from the stand-in's reading, and its time.
    const auto texts = [this](std::size_t from) {
        std::vector<std::pair<std::string, double>> found;
        for (const auto& report : received("SystemInfoMessage", 1, from)) {
            found.emplace_back(report.text({"message", "Payload", "Event", "JsonDecoded", "data", "$"}), report.time());
        }
        return found;
    };
    const std::size_t from = drain();
    ASSERT_TRUE(sendCommand(1, "StartSystemInfoPolling"));
    ASSERT_TRUE(testsupport::tickInRealTimeUntil(*scheduler, [&] { return texts(from).size() >= 13; }, 10s));

    const auto polled = texts(from);
    const Report first = received("SystemInfoMessage", 1, from).front();
    EXPECT_EQ(polled[0].first, "SystemParameters");
    EXPECT_NE(first.at({"message", "Payload", "Event", "JsonDecoded", "data", "operatingEnvironment", "lastBootTime"}),
              nullptr);
    EXPECT_NE(first.at({"message", "Payload", "Event", "JsonDecoded", "data", "logicalDrives"}), nullptr);
    const std::vector<std::string> onePoll = {"ProcessorUsage", "PerformanceInfos", "TrafficInfo", "SystemParameters"};
    for (std::size_t poll = 0; poll < 3; ++poll) {
        for (std::size_t sample = 0; sample < 4; ++sample) {
            EXPECT_EQ(polled[1 + poll * 4 + sample].first, onePoll[sample]) << "poll " << poll;
        }
        const double interval = polled[1 + poll * 4].second - polled[poll == 0 ? 0 : 1 + (poll - 1) * 4].second;
        EXPECT_GT(interval, 0.7) << "poll " << poll;
        EXPECT_LT(interval, 1.6) << "poll " << poll;
    }

    // The stop lets the poll that was due run once more; the stand-in may
    // take a moment to report what came.
    const std::size_t beforeStop = texts(from).size();
    ASSERT_TRUE(sendCommand(2, "StopSystemInfoPolling"));
    testsupport::tickInRealTimeUntil(*scheduler, [&] {
        const std::size_t count = texts(from).size();
        return count > beforeStop && (count - 1) % 4 == 0;
    }, 3s);
    const std::size_t stopped = texts(from).size();
    EXPECT_EQ((stopped - 1) % 4, 0u) << "whole polls only";
    EXPECT_LE(stopped, beforeStop + 8) << "at most the poll under way and the one that was due";
    testsupport::tickInRealTimeUntil(*scheduler, [] { return false; }, 2500ms);
    EXPECT_EQ(texts(from).size(), stopped) << "nothing after the stop";
}

TEST_F(SessionAgainstBackendTest, ADropAndASilenceReconnectWithTheHistoryKeptOnceAndTheSilenceRestartsInTime) {
    controller->startSession();
    announcement(1);
    const std::vector<std::string> history = {
        p::pickedUpEvent("e-1", 1000, "Ben"), p::chatEvent("m-1", 2000, 1, "Hello"),
        p::chatEvent("m-2", 3000, 0, "Hi there"), p::chatEvent("d-1", 3500, 1, "/diag help")};
    ASSERT_TRUE(backend.command(SessionBackend::accept({history[0], history[1]})));
    ASSERT_TRUE(tickUntil([&] { return called("pickedUp"); }));
    ASSERT_TRUE(backend.command(SessionBackend::event(history[2])));
    ASSERT_TRUE(backend.command(SessionBackend::event(history[3])));
    ASSERT_TRUE(tickUntil([&] { return received("SendChatMessage", 1).size() == kHelp.size(); }));
    EXPECT_THAT(chatIdsToUi(), ElementsAre("m-1", "m-2", "d-1"));

    // A drop: the Mac connects again after its back-off, announces itself
    // again, and the backend's missed list repeats every line it had.
    ASSERT_TRUE(backend.command(R"({"do":"drop"})"));
    ASSERT_TRUE(tickUntil([&] { return called("connecting(true)"); }));
    EXPECT_EQ(state(), State::Connecting);
    EXPECT_EQ(announcement(2).text({"message", "Payload", "SessionId"}), "S-1");
    std::vector<std::string> rejoined = history;
    rejoined.push_back(p::chatEvent("m-3", 4000, 1, "Still there?"));
    ASSERT_TRUE(backend.command(SessionBackend::accept(rejoined)));
    ASSERT_TRUE(tickUntil([&] { return countCalls("pickedUp") == 2; }));
    ASSERT_TRUE(tickUntil([&] { return chatIdsToUi().size() >= 4; }));
    tickAWhile();
    EXPECT_THAT(chatIdsToUi(), ElementsAre("m-1", "m-2", "d-1", "m-3"));
    EXPECT_TRUE(received("SendChatMessage", 2).empty()) << "a repeated command line ran again";
    // The user interface asks for the history: every line once, by time.
    controller->requestSendChatHistoryToUi();
    ASSERT_TRUE(tickUntil([&] { return chatIdsToUi().size() >= 8; }));
    EXPECT_THAT(chatIdsToUi(), ElementsAre("m-1", "m-2", "d-1", "m-3", "m-1", "m-2", "d-1", "m-3"));

    // Silence after an answered heartbeat: the Mac notices it between 20 and
    // 23 s later and opens the connection again.
    const auto beat = tickUntilReport(message("Heartbeat", 2), drain());
    ASSERT_TRUE(beat);
    const auto lastAnswer = now();
    ASSERT_TRUE(backend.command(R"({"do":"silent"})"));
    const auto closed = tickUntilReport(reportOf("closed", 2), *beat);
    ASSERT_TRUE(closed);
    const auto silenceMs = std::chrono::duration_cast<std::chrono::milliseconds>(now() - lastAnswer).count();
    EXPECT_GE(silenceMs, 20000);
    EXPECT_LE(silenceMs, 24000) << "noticed at the first check after 20 s, checks 3 s apart";
    EXPECT_EQ(backend.reports()[*closed].at({"code"})->GetInt(), 1000) << "the Mac closed it";
    announcement(3);
    ASSERT_TRUE(backend.command(SessionBackend::accept(rejoined)));
    ASSERT_TRUE(tickUntil([&] { return countCalls("pickedUp") == 3; }));
    tickAWhile();
    EXPECT_EQ(chatIdsToUi().size(), 8u) << "a second rejoin adds no line";

    controller->stopSession(StopReason::CustomerClose);
    const auto ended = tickUntilReport(reportOf("closed", 3));
    ASSERT_TRUE(ended);
    EXPECT_EQ(backend.reports()[*ended].at({"code"})->GetInt(), 1000);
    EXPECT_EQ(backend.receivedNames(3).back(), "CustomerSessionEnd");
    ASSERT_TRUE(tickUntil([&] { return state() == State::Done; }));
    EXPECT_EQ(client.calls.back(), "done(CustomerClose)");
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Warning, "heartbeat timeout"), 1u);
}

}  // namespace
}  // namespace sessiontest
