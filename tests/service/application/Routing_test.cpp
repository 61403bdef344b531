// What the attended service does with the messages of its user interface
// (a stub over IPC) and of its remote-control component, with a recording
// session controller in place of the session: the calls they give, the
// screen locks on the event bus, the display state kept and forwarded, the
// logger process's error reports, and the start-up record and parameter
// dump.
#include "service/application/ServiceFixture.h"

#include "common/metrics/Tag.h"
#include "common/util/ApplicationPaths.h"
#include "interprocess/IpcMessage.h"

#include "support/LogonChangeRecorder.h"
#include "support/service/RecordingSessionController.h"

#include <map>
#include <string>

namespace servicetest {
namespace {

namespace ipcmessages = interprocess::ipcmessages;

template <typename Message>
std::string text(const Message& message) {
    return interprocess::IpcMessage::ToString(message);
}

class RoutingTest : public ServiceTest {
protected:
    void build() {
        ServiceTest::build(true, withRecordingSession(session));
    }
    // Builds and starts the service with its session named, and its stub
    // user interface.
    void start() {
        writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://ws.quillon.test/s"}, {"PinCode", "918273"}});
        build();
        ASSERT_TRUE(application->init());
        ui = startStubUi();
    }
    bool called(const std::string& call) {
        return tickUntil([&] {
            return std::find(session->calls.begin(), session->calls.end(), call) != session->calls.end();
        });
    }
    std::vector<std::string> displayStatesSent(std::chrono::milliseconds wait) {
        std::vector<std::string> states;
        for (const auto& payload : uiReceived(*ui, wait)) {
            if (payload.find(R"("$":"DisplayChanged")") != std::string::npos) {
                states.push_back(payload);
            }
        }
        return states;
    }
    static std::string display(ipcmessages::ScreenShare::State state, std::uint32_t monitor,
                               common::shapes::Rect rect = {}) {
        ipcmessages::DisplayChanged message;
        message.state = state;
        message.monitorId = monitor;
        message.rect = rect;
        return text(message);
    }

    testsupport::RecordingSessionController* session = nullptr;
    std::unique_ptr<testsupport::Subprocess> ui;
};

// The user interface's messages over IPC and the remote-control component's
// through processMessage each give their session call.
TEST_F(RoutingTest, EachRoutedMessageGivesItsCall) {
    start();
    const std::pair<std::string, std::string> fromUi[] = {
        {text(ipcmessages::UnattendedPermissionResponse{true}), "requestInstallUnattended(1)"},
        {text(ipcmessages::FileBrowserPermissionResponse{false}), "onFileBrowserPermissionResponse(0)"},
        {text(ipcmessages::SetTextClipboardResponse{true}), "requestForcePasteEvent()"},
        {text(ipcmessages::ClipboardChanged{"copied"}), "onClipboardTextChanged(copied)"},
        {text(ipcmessages::CustomerCloseRequest{false}), "stopSession(CustomerClose)"},
        {text(ipcmessages::AllPermissionsGranted{}), "onPermissionsGranted()"},
    };
    for (const auto& [message, call] : fromUi) {
        uiSends(*ui, message);
        EXPECT_TRUE(called(call)) << message;
    }
    const std::pair<std::string, std::string> fromRemoteControl[] = {
        {text(ipcmessages::InputFailStateResponse{true}), "requestSendInputFail(1)"},
        {text(ipcmessages::MediaAnswer{"answer"}), "requestSendMediaMessage(answer)"},
        {text(ipcmessages::CustomerControllingAction{true}), "onCustomerControllingAction(1)"},
        {text(ipcmessages::FatalError{ipcmessages::FatalError::Type::EventBlockSenderFailure,
                                      ipcmessages::FatalError::Component::RemoteControl,
                                      ipcmessages::FatalError::RequiredAction::Nothing, "blocked"}),
         "onFatalErrorOccured(2,0,0,blocked)"},
    };
    for (const auto& [message, call] : fromRemoteControl) {
        application->processMessage(message);
        EXPECT_EQ(session->calls.back(), call) << message;
    }

    // Neither a paste without force nor an unreadable text does anything.
    const std::size_t before = session->calls.size();
    uiSends(*ui, text(ipcmessages::SetTextClipboardResponse{false}));
    uiSends(*ui, "{}");
    application->processMessage("not a message");
    uiReceived(*ui, 300ms);
    EXPECT_EQ(session->calls.size(), before);

    // The quit request stops the session from a task of its own.
    application->processMessage(text(ipcmessages::QuitRequest{true, false}));
    EXPECT_EQ(session->calls.size(), before);
    EXPECT_TRUE(called("stopSession(ProcessCheckerInitiatedStop)"));

    // Nothing reaches the session once the service is stopped.
    EXPECT_TRUE(application->stop());
    const std::size_t stopped = session->calls.size();
    application->processMessage(text(ipcmessages::MediaAnswer{"late"}));
    EXPECT_EQ(session->calls.size(), stopped);
}

TEST_F(RoutingTest, ScreenLocksArePostedAsLogonChanges) {
    testsupport::LogonChangeRecorder posted;
    start();
    using Change = common::SessionChangeEvent;
    using Logon = common::events::LogonSessionChangeType;
    const std::pair<Change, std::optional<Logon>> cases[] = {
        {Change::ScreenLock, Logon::Locked}, {Change::ScreenUnlock, Logon::Unlocked},
        {Change::SignOut, Logon::SignedOut}, {Change::SignIn, Logon::SignedIn},
        {Change::EndSession, std::nullopt},  {Change::None, std::nullopt},
        {static_cast<Change>(7), std::nullopt},
    };
    for (const auto& [change, expected] : cases) {
        posted.clear();
        ipcmessages::ScreenLockEvent event;
        event.lockEvent = change;
        uiSends(*ui, text(event));
        if (expected) {
            EXPECT_TRUE(tickUntil([&] { return !posted.changes().empty(); })) << static_cast<int>(change);
        } else {
            uiReceived(*ui, 200ms);
        }
        EXPECT_EQ(posted.changes(), expected ? std::vector<Logon>{*expected} : std::vector<Logon>{})
            << static_cast<int>(change);
    }
}

// The user interface hears the display state when it connects (the initial
// one before remote control has reported any) and at each change but a
// pause or a resume, which are kept for its next connection.
TEST_F(RoutingTest, DisplayStateIsKeptAndForwarded) {
    using State = ipcmessages::ScreenShare::State;
    start();
    ASSERT_TRUE(uiWaitFor(*ui, "DisplayChanged"));
    EXPECT_EQ(displayStatesSent(0ms), std::vector<std::string>{display(State::CustomerStarted, 0xFFFFFFFF)});

    application->processMessage(display(State::CustomerStarted, 2, {10, 20, 30, 40}));
    EXPECT_EQ(param("SelectedMonitorId"), "2");
    application->processMessage(display(State::CustomerPaused, 3));
    application->processMessage(display(State::CustomerResumed, 4));
    EXPECT_EQ(param("SelectedMonitorId"), "2");
    EXPECT_EQ(displayStatesSent(500ms), (std::vector<std::string>{display(State::CustomerStarted, 0xFFFFFFFF),
                                                                   display(State::CustomerStarted, 2, {10, 20, 30, 40})}));

    // What the user interface relay asks for when the user interface comes
    // back.
    application->onDisplayChanged();
    EXPECT_EQ(displayStatesSent(500ms).back(), display(State::CustomerResumed, 4));
    endLog();
    EXPECT_TRUE(logged("DisplayChanged: 10 30 40 20 CustomerStarted"));
    EXPECT_TRUE(logged("DisplayChanged: 0 0 0 0 CustomerPaused"));
}

TEST_F(RoutingTest, LoggerProcessErrorsReachTheSession) {
    build();
    application->onLocalSocketMessage("upload failed");
    writeParams({{"SessionId", "S-4"}});
    application->onLocalSocketMessage("again");
    EXPECT_EQ(session->calls,
              (std::vector<std::string>{"onLoggerProcessErrorOccured(Error occured with logger process. Error: upload "
                                        "failed SessionId: )",
                                        "onLoggerProcessErrorOccured(Error occured with logger process. Error: again "
                                        "SessionId: S-4)"}));
}

// The start-up record, and the parameters in the log with every secret
// masked.
TEST_F(RoutingTest, StartUpIsRecordedAndTheParametersLoggedMasked) {
    writeParams({{"PinCode", "918273"}, {"Salt", "pepper-salt"}, {"Service", "1"}, {"Lang", "de"},
                 {"ServiceName", "quillon"}, {"HostName", "mac-1"}});
    build();
    const auto records = metrics->snapshot();
    const auto starting = std::find_if(records.begin(), records.end(), [](const common::metrics::Record& record) {
        return record.tag == common::metrics::Tag::Health::ServiceStarting;
    });
    ASSERT_NE(starting, records.end());
    const std::map<std::string, common::metrics::Value> expected = {
        {"version", std::string("1.0.0.1")},
        {"serviceMode", std::int32_t{1}},
        {"serviceName", std::string("quillon")},
        {"installationId", prefix.text()},
        {"hostName", std::string("mac-1")},
        {"language", std::string("de")},
        {"workingPath", common::util::getWorkingPath()},
        {"appdataFolder", common::util::getUserWritePath().string()},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_EQ(starting->values.count(name), 1u) << name;
        EXPECT_EQ(starting->values.at(name), value) << name;
    }
    EXPECT_EQ(starting->values.count("osName"), 1u);
    EXPECT_EQ(starting->values.count("osVersion"), 1u);
    endLog();
    bool dumped = false;
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("918273"), std::string::npos) << message;
        EXPECT_EQ(message.find("pepper-salt"), std::string::npos) << message;
        dumped = dumped || (message.rfind("Params:", 0) == 0 && message.find("PinCode: ***") != std::string::npos &&
                            message.find("HostName: mac-1") != std::string::npos);
    }
    EXPECT_TRUE(dumped);
}

}  // namespace
}  // namespace servicetest
