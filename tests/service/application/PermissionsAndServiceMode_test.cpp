// Remote control only with screen recording and accessibility granted, and
// the switch to service mode by a relaunch with administrator rights (with
// scripted Authorization Services), with a recording session controller and
// a recording remote-control component.
#include "service/application/ServiceFixture.h"

#include "common/metrics/Tag.h"
#include "common/util/ApplicationPaths.h"
#include "macos/PrivacyPermissions.h"
#include "rc/RCApplication.h"

#include "support/macos/ScriptedAuthorization.h"
#include "support/service/StubRcApplication.h"

#include <string>

namespace servicetest {
namespace {

using Client = quillon::service::ISessionControllerClient;

// The remote-control component as the service starts it.
class RecordingRcApplication final : public testsupport::StubRcApplication {
public:
    bool init() override {
        ++inits;
        return initSucceeds;
    }

    int inits = 0;
    bool initSucceeds = true;
};

class PermissionsTest : public ServiceTest {
protected:
    PermissionsTest() { macos::setPermissionStateFolder(root.file("app/appdata")); }
    ~PermissionsTest() override { macos::setPermissionStateFolder(""); }

    void build() {
        auto options = withRecordingSession(session);
        options.makeRcApplication = [this](common::IApplicationMessageHandler&) { return rc; };
        options.serviceModeOutputLimit = outputLimit;
        ServiceTest::build(true, std::move(options));
    }
    // Starts the service with its session named, with these parameters.
    void start(const std::vector<std::pair<std::string, std::string>>& values = {}) {
        std::filesystem::remove(root.file("app/params.json"));
        reopenParams();
        writeParams({{"SessionId", "S-1"}, {"WebsocketUrl", "wss://ws.quillon.test/s"}, {"RegisteredProcess", "1"}});
        writeParams(values);
        metrics->records.clear();
        rc = std::make_shared<RecordingRcApplication>();
        build();
        ASSERT_TRUE(application->init());
    }
    std::vector<std::string> recorded(const char* tag) const {
        std::vector<std::string> found;
        for (const auto& record : metrics->snapshot()) {
            if (record.tag == tag) {
                const auto permission = record.values.find("permission");
                found.push_back(permission != record.values.end() ? std::get<std::string>(permission->second) : "");
            }
        }
        return found;
    }

    std::shared_ptr<RecordingRcApplication> rc;
    testsupport::RecordingSessionController* session = nullptr;
    std::chrono::milliseconds outputLimit{5000};
};

// When the session is accepted: in service mode remote control starts once
// both permissions are granted (each missing one recorded), otherwise only
// when the parameters say that everything is granted.
TEST_F(PermissionsTest, AcceptedSessionStartsRemoteControlOnlyWithBothPermissions) {
    struct Case {
        const char* service;
        const char* allGranted;
        const char* permissionsFile;
        int inits;
        std::vector<std::string> missing;
        const char* line;
    };
    const Case cases[] = {
        {"", "", nullptr, 0, {}, "Waiting for ui to request permissions"},
        {"", "1", R"({"ScreenRecording": false, "Accessibility": false})", 1, {},
         "All permissions are granted according to params, not waiting for ui, starting rc"},
        {"1", "", nullptr, 1, {}, nullptr},
        {"1", "1", R"({"Accessibility": false})", 0, {"Accessibility"},
         "Missing permissions detected, waiting for ui to request them"},
        {"1", "", R"({"ScreenRecording": false, "Accessibility": false})", 0, {"ScreenRecording", "Accessibility"},
         nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("Service=") + test.service + " AllPermissionsGranted=" + test.allGranted + " " +
                     (test.permissionsFile ? test.permissionsFile : "granted"));
        std::filesystem::remove(root.file("app/appdata/permissions.json"));
        if (test.permissionsFile != nullptr) {
            root.write("app/appdata/permissions.json", test.permissionsFile);
        }
        start({{"Service", test.service}, {"AllPermissionsGranted", test.allGranted}});
        session->notify(&Client::onSessionControllerSessionAccepted);
        EXPECT_EQ(rc->inits, test.inits);
        EXPECT_EQ(recorded(common::metrics::Tag::RemoteControlSession::PermissionMissing), test.missing);
        EXPECT_EQ(recorded(common::metrics::Tag::RemoteControlSession::AllPermissionGranted).size(),
                  static_cast<std::size_t>(test.inits));
        application.reset();
    }
    endLog();
    for (const Case& test : cases) {
        if (test.line != nullptr) {
            EXPECT_TRUE(logged(test.line)) << test.line;
        }
    }
}

// The user's grant starts remote control once; a failed start asks the
// session for a restart and is tried again at the next grant; once the quit
// has begun nothing starts.
TEST_F(PermissionsTest, GrantStartsRemoteControlOnceAndAFailedStartIsTriedAgain) {
    start();
    rc->initSucceeds = false;
    application->onPermissionsGranted();
    EXPECT_EQ(rc->inits, 1);
    EXPECT_EQ(session->calls.back(),
              "onFatalErrorOccured(1,0,1,Something went wrong initializing application, restart.)");
    EXPECT_EQ(storedParam("RestartedAfterFatalError"), "") << "no restart after a fatal error is counted";

    rc->initSucceeds = true;
    application->onPermissionsGranted();
    application->onPermissionsGranted();
    EXPECT_EQ(rc->inits, 2);
    EXPECT_EQ(recorded(common::metrics::Tag::RemoteControlSession::AllPermissionGranted).size(), 3u);

    start();
    application->quitWithReason(common::AttendedStopReason(Reason::ForcedSessionTakeover));
    application->onPermissionsGranted();
    EXPECT_EQ(rc->inits, 0);
    EXPECT_EQ(recorded(common::metrics::Tag::RemoteControlSession::AllPermissionGranted).size(), 1u);
    endLog();
    EXPECT_TRUE(logged("Rc application init failed."));
}

class ServiceModeTest : public PermissionsTest {
protected:
    std::vector<std::string> statuses() const { return session->callsOf("requestSendServiceStatus"); }
    // The technician's request, and the task it queues.
    void request(const std::string& user, const std::string& password) {
        session->notify(&Client::onSessionControllerServiceModeRequestReceived, user, password);
        scheduler->advance(std::chrono::milliseconds(50));
    }

    std::shared_ptr<testsupport::ScriptedAuthorization> authorization =
        std::make_shared<testsupport::ScriptedAuthorization>();
    testsupport::ScopedInstall<macos::IAuthorizationServices> installedAuthorization{authorization};
};

// A refused or cancelled elevation, or any other failure, is reported and
// the session goes on.
TEST_F(ServiceModeTest, RefusedElevationIsReportedAndTheSessionGoesOn) {
    const std::pair<macos::OSStatus, const char*> refusals[] = {
        {macos::authorization::kDenied, "sudo failed: -60005, msg: The authorization was denied."},
        {macos::authorization::kCanceled, "sudo failed: -60006, msg: The authorization was canceled by the user."},
        {macos::authorization::kToolExecuteFailure, "sudo failed: -60031, msg: "},
    };
    start();
    for (const auto& [status, line] : refusals) {
        authorization->copyStatus = status;
        request("admin", "pa55word");
    }
    EXPECT_EQ(statuses(), (std::vector<std::string>{"requestSendServiceStatus(ElevationStarted)",
                                                    "requestSendServiceStatus(ElevationFailed,0)",
                                                    "requestSendServiceStatus(ElevationStarted)",
                                                    "requestSendServiceStatus(ElevationFailed,0)",
                                                    "requestSendServiceStatus(ElevationStarted)",
                                                    "requestSendServiceStatus(ElevationFailed,0)"}));
    EXPECT_TRUE(session->callsOf("stopSession").empty());
    endLog();
    for (const auto& [status, line] : refusals) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

// The relaunch is the service's own program with "-regsvc", for the given
// administrator; of its output only the exit code is read, lines starting
// with "[" or a digit are not logged, and the session ends for the restart as
// a service.
TEST_F(ServiceModeTest, RelaunchOutputGivesTheExitCodeAndTheSessionRestartsAsAService) {
    authorization->output =
        "[2025-01-01 10:00:00] registering\n42 steps\nRegistered the service daemon.   \n"
        "<exitcode>0</exitcode>\nafter the exit code\n";
    start();
    request("admin", "pa55word");
    EXPECT_EQ(statuses(), std::vector<std::string>{"requestSendServiceStatus(ElevationStarted)"});
    EXPECT_EQ(session->callsOf("stopSession"), std::vector<std::string>{"stopSession(RestartAsService)"});
    EXPECT_EQ(authorization->recorded.executedTool, common::util::getExecutablePathAndFilename().string());
    EXPECT_EQ(authorization->recorded.executedArguments, std::vector<std::string>{"-regsvc"});
    EXPECT_TRUE(authorization->recorded.pipeRequested);
    ASSERT_EQ(authorization->recorded.copyEnvironment.size(), 2u);
    EXPECT_EQ(authorization->recorded.copyEnvironment[0].value, "admin");
    EXPECT_EQ(param("RegisteredProcess"), "") << "the relaunch registers instead of running";
    endLog();
    EXPECT_TRUE(logged("Starting service mode elevation."));
    EXPECT_TRUE(logged("Output: Registered the service daemon."));
    EXPECT_TRUE(logged("return code: 0"));
    for (const auto& message : capture.sink().messages()) {
        EXPECT_EQ(message.find("registering"), std::string::npos) << message;
        EXPECT_EQ(message.find("42 steps"), std::string::npos) << message;
        EXPECT_EQ(message.find("after the exit code"), std::string::npos) << message;
        EXPECT_EQ(message.find("pa55word"), std::string::npos) << message;
    }
}

// Without a user name the system may ask the person at the Mac; a tool that
// neither names its exit code nor ends holds the session only for the bound.
TEST_F(ServiceModeTest, HangingRelaunchHoldsTheSessionOnlyForTheBound) {
    outputLimit = std::chrono::milliseconds(300);
    authorization->output = "Registering...\n";
    authorization->outputStaysOpen = true;
    start();
    const auto before = std::chrono::steady_clock::now();
    request("", "");
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, outputLimit);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(authorization->recorded.copyEnvironment.empty());
    EXPECT_NE(authorization->recorded.copyFlags & macos::authorization::kFlagInteractionAllowed, 0u);
    EXPECT_EQ(session->callsOf("stopSession"), std::vector<std::string>{"stopSession(RestartAsService)"});
    endLog();
    EXPECT_TRUE(logged("Output: Registering..."));
    EXPECT_TRUE(logged("return code: -1000"));
}

TEST_F(ServiceModeTest, AlreadyInServiceModeAnswersAtOnce) {
    start({{"Service", "1"}});
    session->notify(&Client::onSessionControllerServiceModeRequestReceived, std::string("admin"),
                    std::string("pa55word"));
    EXPECT_EQ(statuses(), std::vector<std::string>{"requestSendServiceStatus(AlreadyElevated)"});
    scheduler->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(statuses().size(), 1u);
    EXPECT_FALSE(authorization->recorded.executed);
    EXPECT_EQ(param("RegisteredProcess"), "1");
}

}  // namespace
}  // namespace servicetest
