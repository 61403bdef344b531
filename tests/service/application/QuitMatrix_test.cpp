// The quit for every stop reason, as a process of its own and inside the
// daemon: what the user interface is told, whether its agent goes, what the
// end of the process is asked to do, and what is recorded.
#include "service/application/ServiceFixture.h"

#include "common/metrics/Tag.h"
#include "interprocess/IpcMessage.h"
#include "macos/AppleEvents.h"

#include "support/LaunchRecord.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <string>
#include <variant>

namespace servicetest {
namespace {

struct QuitCase {
    Reason type;
    bool embedded;
};

void PrintTo(const QuitCase& test, std::ostream* out) {
    *out << common::toString(test.type) << (test.embedded ? ", embedded" : "");
}

std::string nameOf(const ::testing::TestParamInfo<QuitCase>& info) {
    return std::string(common::toString(info.param.type)) + (info.param.embedded ? "Embedded" : "Plain");
}

std::vector<QuitCase> everyReason() {
    std::vector<QuitCase> cases;
    for (int type = 0; type <= 14; ++type) {
        for (const bool embedded : {false, true}) {
            cases.push_back({static_cast<Reason>(type), embedded});
        }
    }
    return cases;
}

class QuitMatrix : public ServiceTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    std::shared_ptr<macos::IAppleEvents> restarts = macos::IAppleEvents::create();
    testsupport::ScopedInstall<macos::IAppleEvents> installedRestarts{restarts};
};

TEST_P(QuitMatrix, TellsTheUserInterfaceAndEndsAsTheReasonAsks) {
    const auto [type, embedded] = GetParam();
    const common::AttendedStopReason reason(type);
    writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://backend.example/session"}});
    if (embedded) {
        writeParams({{"SessionFromUA", "1"}});
    }
    // Crash reports of earlier runs: two of the logger process (a folder
    // beside them is no report), one of the service, none of the user
    // interface.
    root.write("app/appdata/LoggerProcessCrashReportDB/completed/1.dmp", "report");
    root.write("app/appdata/LoggerProcessCrashReportDB/completed/2.dmp", "report");
    root.write("app/appdata/LoggerProcessCrashReportDB/completed/older/3.dmp", "report");
    root.write("app/appdata/LoggerProcessCrashReportDB/pending/4.dmp", "report");
    root.write("app/appdata/ServiceCrashReportDB/completed/5.dmp", "report");
    build();
    application->setDelegate(&delegate);
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(tickUntil([&] { return !testsupport::readFile(root.file("ui-started")).empty(); }))
        << "the user interface's agent did not start";
    const int uiPid = std::stoi(testsupport::readFile(root.file("ui-started")));
    const auto ui = startStubUi();

    application->quitWithReason(reason);

    // The display state comes when the user interface connects; the quit
    // request follows, or, when launchd is to start the service again, the
    // news that the session is reconnecting. The wait for the quit request
    // ends with it; a whole suite's load has taken past 5 s to bring it.
    const bool relaunched = type == Reason::RcFailed && !embedded;
    std::vector<interprocess::IpcMessage> received;
    while (const auto got = ui->readLineStartingWith("got Attended ", relaunched ? 2s : 20s)) {
        const auto envelope = interprocess::IpcMessage::FromString(got->substr(std::string("got Attended ").size()));
        ASSERT_TRUE(envelope) << *got;
        received.push_back(*envelope);
        if (std::holds_alternative<interprocess::ipcmessages::QuitRequest>(envelope->message)) {
            break;
        }
    }
    ASSERT_FALSE(received.empty());
    const auto* request = std::get_if<interprocess::ipcmessages::QuitRequest>(&received.back().message);
    if (relaunched) {
        EXPECT_EQ(request, nullptr) << "the user interface stays";
        // The display state, sent when it connected, may come after it.
        const auto reconnecting = std::find_if(received.begin(), received.end(), [](const auto& envelope) {
            const auto* state = std::get_if<interprocess::ipcmessages::AttendedConnectionState>(&envelope.message);
            return state != nullptr &&
                   state->connectionState ==
                       interprocess::ipcmessages::AttendedConnectionState::ConnectionState::Reconnecting;
        });
        EXPECT_NE(reconnecting, received.end());
    } else {
        ASSERT_NE(request, nullptr) << "no quit request";
        EXPECT_TRUE(request->finalQuit);
        EXPECT_FALSE(request->uninstallNecessary);
    }
    EXPECT_EQ(application->getReturnCode(), relaunched ? 75 : 0) << "an unsuccessful end, which launchd restarts";

    const bool agentGoes = (reason.uninstall() && type != Reason::RestartAsService) || embedded;
    const std::string plist = root.file("Library/LaunchAgents/com.kelvoro.remotesupport.agent.AttendedUi.plist");
    EXPECT_EQ(std::filesystem::exists(plist), !agentGoes);
    if (agentGoes) {
        EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(uiPid); }));
    } else {
        EXPECT_TRUE(testsupport::processRuns(uiPid));
    }

    const bool processEnds = !embedded;
    EXPECT_EQ(application->uninstallNeeded(), reason.uninstall());
    EXPECT_EQ(application->cleanupNeeded(), reason.cleanup() && processEnds);
    EXPECT_EQ(param("SessionEnded"), reason.cleanup() && processEnds ? "1" : "");
    EXPECT_EQ(scheduler->quitCount(), processEnds ? 1 : 0);

    endLog();
    EXPECT_FALSE(logged("UI wasn't running while quitting ServiceApplication"));
    EXPECT_EQ(logged("UI agent successfully unloaded."), agentGoes);
    EXPECT_TRUE(logged("over and out"));
    std::vector<std::string> expectedCalls;
    if (embedded && reason.uninstall()) {
        expectedCalls = {"applicationQuit"};
    } else if (embedded && !reason.noRestart()) {
        expectedCalls = {"applicationRestartNeeded"};
    }
    EXPECT_EQ(delegate.calls, expectedCalls);
    // Only the agent's reboot request restarts the machine (the stand-in
    // records it).
    EXPECT_EQ(logged("computer is going to restart"), type == Reason::AgentRebootRequest);
    EXPECT_EQ(restarts->sentEvents().size(), type == Reason::AgentRebootRequest ? 1u : 0u);

    std::vector<common::metrics::Record> quits;
    for (const auto& record : metrics->snapshot()) {
        if (record.tag == common::metrics::Tag::Health::ServiceQuitRequested) {
            quits.push_back(record);
        }
    }
    if (embedded) {
        EXPECT_TRUE(quits.empty());
    } else {
        ASSERT_EQ(quits.size(), 1u);
        const std::map<std::string, common::metrics::Value> expected{
            {"reason", std::string(common::toString(type))}, {"loggerCrashCount", std::int64_t{2}},
            {"serviceCrashCount", std::int64_t{1}},          {"uiCrashCount", std::int64_t{0}},
            {"pcCrashCount", std::int64_t{0}}};
        EXPECT_EQ(quits[0].values, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReason, QuitMatrix, ::testing::ValuesIn(everyReason()), nameOf);

}  // namespace
}  // namespace servicetest
