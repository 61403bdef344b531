#pragma once

#include "service/application/ServiceApplication.h"
#include "service/initializer/ISessionInitializer.h"

#include "common/application/IApplicationDelegate.h"
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/params/CommandLineParams.h"
#include "common/params/Params.h"
#include "common/params/RoleParameterFile.h"
#include "network/environment/EventLoopEnvironment.h"
#include "qtplatform/QtCorePlatform.h"

#include "support/PlatformNetworkSettings.h"
#include "support/RecordingConnectionController.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/RunProgram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/interprocess/QueuePrefix.h"
#include "support/service/RecordingSessionController.h"
#include "support/macos/FakeUserDatabase.h"
#include "support/macos/ScopedInstall.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace servicetest {

using namespace std::chrono_literals;
using Reason = common::AttendedStopReasonType;

// What the daemon hears from an application it runs inside its process.
class RecordingDelegate final : public common::IApplicationDelegate {
public:
    void applicationQuit() override { calls.push_back("applicationQuit"); }
    void applicationRestartNeeded() override { calls.push_back("applicationRestartNeeded"); }
    std::vector<std::string> calls;
};

// A session initialiser whose answer the test gives.
class ScriptedInitializer final : public quillon::service::ISessionInitializer {
public:
    struct Request {
        std::string websiteUrl;
        std::string pinCode;
        Callback callback;
    };
    explicit ScriptedInitializer(std::vector<Request>& requests, bool sends) : _requests(requests), _sends(sends) {}
    bool requestSessionInit(const std::string& websiteUrl, const std::string& pinCode, Callback callback) override {
        if (!_sends) {
            return false;
        }
        _requests.push_back({websiteUrl, pinCode, std::move(callback)});
        return true;
    }

private:
    std::vector<Request>& _requests;
    bool _sends;
};

// The attended service on virtual time in a machine of the test's own: the
// launchd folders, PID files and our launchctl under a temporary folder, the
// service's executable (and so its user interface and its data folder)
// there too, its parameter file "params.json" there, a real Qt platform
// (keychain, trusted test CA and system proxy settings of the test's own)
// and network environment, IPC over shared memory under a prefix of the
// test's own, and a recording backend connection.
class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        root.write("Library/LaunchAgents/.keep", "");
        root.write("Library/LaunchDaemons/.keep", "");
        std::filesystem::create_directories(root.file("launchd"));
        std::filesystem::permissions(root.file("launchd"), std::filesystem::perms::owner_all);
        std::filesystem::copy_file(std::string(QUILLON_PEERS_DIR) + "/fake_su.sh", root.file("su"));
        // The user interface records that it runs, then waits to be ended.
        root.write("app/SolvaneRemoteSupport", "#!/bin/sh\necho $$ >> " + root.file("ui-started") + "\nexec sleep 60\n");
        std::filesystem::permissions(root.file("app/SolvaneRemoteSupport"), std::filesystem::perms::owner_all);
        users->users = {{"root", 0, root.file("home"), false}};
    }

    ~ServiceTest() override {
        application.reset();
        connection = nullptr;
        // No agent the service loaded outlives the test.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root.file("Library/LaunchAgents"), ignored)) {
            if (entry.path().extension() == ".plist") {
                testsupport::runProgram({testsupport::launchctlProgram(), "--state-folder", root.file("launchd"),
                                         "unload", entry.path().string()});
            }
        }
    }

    // A user interface over IPC: connected to the service, it prints what
    // it receives ("got Attended <json>") and acknowledges synchronous
    // messages.
    std::unique_ptr<testsupport::Subprocess> startStubUi() {
        auto ui = std::make_unique<testsupport::Subprocess>(
            std::vector<std::string>{std::string(QUILLON_BIN_DIR) + "/ipc_peer", prefix.text(), "AttendedUi",
                                     "Attended"},
            std::vector<std::string>{}, true);
        std::optional<std::string> line;
        std::string seen;
        const bool connected = tickUntil([&] {
            line = ui->readLine(1ms);
            if (line) {
                seen += *line + "\n";
            }
            return line && *line == "connect 1";
        });
        EXPECT_TRUE(connected) << "the stub user interface did not connect:\n" << seen;
        return ui;
    }

    // What the stub user interface got from the service: the payloads, in
    // order, from the lines read so far and those that come while the
    // service runs on for the time.
    std::vector<std::string> uiReceived(testsupport::Subprocess& ui, std::chrono::milliseconds wait = 0ms) {
        const auto drain = [&] {
            while (const auto line = ui.readLine(0ms)) {
                const std::string prefix = "got Attended ";
                if (line->rfind(prefix, 0) == 0) {
                    uiLines.push_back(line->substr(prefix.size()));
                }
            }
        };
        drain();
        if (wait > 0ms) {
            const auto deadline = std::chrono::steady_clock::now() + wait;
            tickUntil(
                [&] {
                    drain();
                    return std::chrono::steady_clock::now() >= deadline;
                },
                wait + 5s);
        }
        return uiLines;
    }
    // Ticks until the stub user interface has got a payload that contains
    // the text; its index.
    std::optional<std::size_t> uiWaitFor(testsupport::Subprocess& ui, const std::string& text,
                                         std::chrono::milliseconds limit = 20s) {
        std::optional<std::size_t> found;
        tickUntil(
            [&] {
                const auto lines = uiReceived(ui);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    if (lines[i].find(text) != std::string::npos) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    // The stub user interface sends the message to the service.
    static void uiSends(testsupport::Subprocess& ui, const std::string& payload) {
        ui.writeInput("send Attended " + payload + "\n");
    }

    // The parameters over "params.json", with these values written first.
    void writeParams(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [key, value] : values) {
            params->setValue(key, value);
        }
    }

    // Adds a command line above the parameter file.
    void addCommandLine(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "SolvaneRemoteSupportDaemon");
        params->addLayer(std::make_unique<common::CommandLineParams>(arguments), 4);
    }

    // Builds the application; the connection double records into journal.
    // With `completeSends` false the backend takes no message: every send
    // waits for ever.
    void build(bool completeSends = true, quillon::service::ServiceApplication::Options options = {}) {
        if (!options.makeSessionInitializer && scriptedInitializer) {
            options.makeSessionInitializer = [this] {
                return std::make_unique<ScriptedInitializer>(initRequests, initializerSends);
            };
        }
        options.clock = scheduler->sharedClock();
        auto recording = std::make_unique<testsupport::RecordingConnectionController>(journal);
        if (completeSends) {
            recording->runOn(*connectionQueue);
        }
        connection = recording.get();
        application = std::make_unique<quillon::service::ServiceApplication>(
            common::IApplication::Arguments{"SolvaneRemoteSupportDaemon"}, *scheduler, *params, platform.get(),
            environment, metrics, nullptr, std::move(recording), std::move(options));
    }

    // Options that put a recording session controller in place of the
    // session; `session` points at it once the application is built.
    static quillon::service::ServiceApplication::Options withRecordingSession(
        testsupport::RecordingSessionController*& session) {
        quillon::service::ServiceApplication::Options options;
        options.makeSessionController = [&session] {
            auto recording = std::make_unique<testsupport::RecordingSessionController>();
            session = recording.get();
            return recording;
        };
        return options;
    }

    // Reopens the parameter file, as the next start of the process does; the
    // installation id stays the test's own, also in a file made anew.
    void reopenParams() { params = openParams(); }

    std::string param(const std::string& key) const { return params->getValue(key, ""); }
    // The value the parameter file itself holds.
    std::string storedParam(const std::string& key) const {
        return common::RoleParameterFile(root.file("app/params.json"), true, {}).getValue(key, "");
    }
    bool journaled(const std::string& entry) const {
        return std::find(journal->begin(), journal->end(), entry) != journal->end();
    }

    bool tickUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        return testsupport::tickInRealTimeUntil(*scheduler, condition, limit);
    }
    // Ends the capture of the log: what was logged so far is read from here
    // on, nothing later.
    void endLog() { capture.stop(); }
    // Whether a record says exactly this (see endLog).
    bool logged(const std::string& message) const {
        for (const auto& text : capture.sink().messages()) {
            if (text == message) {
                return true;
            }
        }
        return false;
    }

    testsupport::TempDir root;
    testsupport::PlatformNetworkSettings network{root};
    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    testsupport::ScopedMainExecutable executable{root.file("app/SolvaneRemoteSupportDaemon")};
    testsupport::ScopedSystemFolders folders{root.path()};
    testsupport::ScopedLaunchdTools tools{root.file("launchd"), root.file("su")};
    std::shared_ptr<testsupport::FakeUserDatabase> users = std::make_shared<testsupport::FakeUserDatabase>();
    testsupport::ScopedInstall<macos::IUserDatabase> installedUsers{users};
    testsupport::QueuePrefix prefix;
    std::unique_ptr<common::Params> openParams() const {
        auto stack = std::make_unique<common::Params>();
        stack->addLayer(std::make_unique<common::RoleParameterFile>(root.file("app/params.json"), false,
                                                                    std::set<std::string>{}),
                        2);
        if (!stack->hasValue("InstallationId")) {
            stack->setValue("InstallationId", prefix.text());
        }
        return stack;
    }
    std::unique_ptr<common::Params> params = openParams();
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // Keeps the scheduler ticking whatever queues come and go.
    std::unique_ptr<common::ITaskQueue> testQueue = scheduler->getTaskQueue("Test");
    std::unique_ptr<common::ITaskQueue> connectionQueue = scheduler->getTaskQueue("ConnectionController");
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "service_tests", "en");
    std::shared_ptr<extension::EventLoopEnvironment> environment = std::make_shared<extension::EventLoopEnvironment>();
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    std::shared_ptr<testsupport::RecordingConnectionController::Journal> journal =
        std::make_shared<testsupport::RecordingConnectionController::Journal>();
    testsupport::RecordingConnectionController* connection = nullptr;
    std::vector<ScriptedInitializer::Request> initRequests;
    bool initializerSends = true;
    // False: the service's own session initialiser asks the backend.
    bool scriptedInitializer = true;
    RecordingDelegate delegate;
    std::vector<std::string> uiLines;
    std::unique_ptr<quillon::service::ServiceApplication> application;
};

}  // namespace servicetest
