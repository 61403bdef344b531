/*
 * Builds a session controller on a scheduler that advance() moves, and collects its effects in
 * lists that the tests read back. Input comes through connect, receive, fromAgent, the event bus
 * or direct calls; results are read from the sent messages, the journal, the metrics records and
 * the delegate's calls. The controller takes ownership of the connection, applet, update and
 * endpoint doubles, and the fixture keeps plain pointers to them that hold until the controller is
 * reset or rebuilt. Journal, parameters and metrics belong to the fixture and carry over to a
 * rebuilt controller.
 */
#pragma once

// The backend session controller on virtual time, with recording doubles of
// its connection controller, applet and update controllers, REST calls, UI
// agent side and IPC controller.
#include "unattended/session/SessionController.h"

#include "common/events/IEventBus.h"
#include "common/logging/ILogger.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/util/Base64.h"
#include "interprocess/IpcMessage.h"
#include "interprocess/process/IProcessManager.h"
#include "support/MemoryParams.h"
#include "support/RecordingConnectionController.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/unattended/RecordingDaemonParts.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon::unattended {

// Writes each call with its reason as text in order of arrival, so one comparison covers order and
// reason.
class RecordingSessionDelegate final : public ISessionControllerDelegate {
public:
    void onSessionControllerDone(const common::UnattendedStopReason& reason) override {
        calls.push_back(std::string("onSessionControllerDone(") + common::toString(reason.type()) + ")");
    }
    // Agrees but starts nothing: a test has to call rcSessionStarted itself and can examine the
    // state in between.
    bool startRemoteSession() override {
        calls.push_back("startRemoteSession()");
        return true;
    }
    // Agrees but ends nothing; the session counts as running until the test calls rcSessionEnded.
    bool stopRemoteSession(const common::UnattendedStopReason& reason) override {
        calls.push_back(std::string("stopRemoteSession(") + common::toString(reason.type()) + ")");
        return true;
    }

    // Not emptied by build(), so a test that builds several controllers looks at the last entry.
    std::vector<std::string> calls;
};

class SessionControllerTest : public ::testing::Test {
protected:
    using StopType = common::UnattendedStopReasonType;

    SessionControllerTest() {
        // Has to come before build(): the controller acts on a replayed change during its
        // construction, so a SignedOut left by an earlier test would stop it at once.
        forgetLogonChanges();
        build();
    }

    // The bus replays the last logon change to every new subscriber: one that
    // stops nothing stands in for what earlier tests of this process posted.
    static void forgetLogonChanges() {
        common::events::IEventBus::instance().post(std::make_shared<common::events::LogonSessionChangeEvent>(
            common::events::LogonSessionChangeType::Unlocked));
    }
    // Ends the controller while the delegate, parameters and IPC double it works with still exist.
    ~SessionControllerTest() override { controller.reset(); }

    // May be called again within a test, but after controller.reset(): the assignment below
    // destroys an old controller only once the new one is complete, and both would then hear the
    // bus for a moment.
    void build() {
        auto connection = std::make_unique<testsupport::RecordingConnectionController>(journal);
        auto applets = std::make_unique<testsupport::RecordingAppletController>();
        auto updates = std::make_unique<testsupport::RecordingUpdateController>();
        auto calls = std::make_unique<testsupport::ScriptedEndpointCalls>();
        // The addresses are taken before the moves, which leave the local pointers empty. The
        // locals hide the members of the same name, hence this->.
        this->connection = connection.get();
        this->applets = applets.get();
        this->updates = updates.get();
        this->calls = calls.get();
        controller = std::make_unique<SessionController>(SessionControllerParts{
            scheduler->getTaskQueue("SessionController"), std::move(connection), std::move(applets),
            std::move(updates), std::move(calls), std::make_unique<platform::SystemInformation>(),
            std::make_unique<common::AddressInfo>(), userInterface, ipc, *processManager, params, metrics,
            common::ILogger::create("SessionController"), scheduler->sharedClock()});
        // Comes after construction, so a stop caused inside the constructor happens before there
        // is a delegate; the test of that case reads the journal instead.
        controller->setDelegate(&delegate);
    }

    // The backend sends a JSON message.
    void receive(const std::string& json) {
        connection->reportMessage(std::vector<std::uint8_t>(json.begin(), json.end()));
    }
    void connect() {
        // Needs no startSession before it, so tests about later steps can begin with a link that
        // is up.
        connection->reportConnected();
    }
    // The "Type" of every message the daemon sent, oldest first.
    std::vector<std::string> sentTypes() const {
        std::vector<std::string> types;
        for (const auto& message : connection->sent()) {
            rapidjson::Document document;
            document.Parse(reinterpret_cast<const char*>(message.data()), message.size());
            // A message that is no object or has no type still adds an entry, which keeps the list
            // as long as the list of messages.
            types.push_back(document.IsObject() && document.HasMember("Type") ? document["Type"].GetString() : "?");
        }
        return types;
    }
    std::size_t sentCount(const std::string& type) const {
        const auto types = sentTypes();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }
    // The "Message" of the last "UnattendedError" sent.
    std::string lastError() const {
        std::string text;
        for (const auto& message : connection->sent()) {
            rapidjson::Document document;
            document.Parse(reinterpret_cast<const char*>(message.data()), message.size());
            if (document.IsObject() && std::string(document["Type"].GetString()) == "UnattendedError") {
                // Each match overwrites the one before, so the last error remains; the text stays
                // empty when none was sent.
                text = document["Message"].GetString();
            }
        }
        return text;
    }
    std::size_t journalCount(const std::string& entry) const {
        // Compares whole entries, arguments included, and counts from the last time the test
        // cleared the journal.
        return static_cast<std::size_t>(std::count(journal->begin(), journal->end(), entry));
    }
    std::vector<std::string> tags() const {
        std::vector<std::string> list;
        for (const auto& record : metrics->records) {
            list.push_back(record.tag);
        }
        return list;
    }
    std::optional<common::metrics::Record> lastRecord(const std::string& tag) const {
        // Searches from the newest record backwards and returns a copy, or nothing if the tag was
        // not recorded.
        for (auto it = metrics->records.rbegin(); it != metrics->records.rend(); ++it) {
            if (it->tag == tag) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // The identity the last header presented.
    std::string presentedToken() const {
        std::string value;
        const std::string prefix = "addToConnectionHeader(Authorization, ";
        for (const auto& entry : *journal) {
            if (entry.compare(0, prefix.size(), prefix) == 0) {
                // Cuts off the prefix and the closing parenthesis. The prefix has 37 characters,
                // so an entry ending in "abcd)" has 42 and 42 - 37 - 1 leaves the 4 of the value.
                // Later entries overwrite earlier ones.
                value = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
            }
        }
        const auto bytes = common::util::base64Decode(value);
        rapidjson::Document document;
        document.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return document.IsObject() ? document["TokenValue"].GetString() : "<none>";
    }
    void advance(std::int64_t ms) { scheduler->advance(std::chrono::milliseconds(ms)); }
    // The default sender is the role whose messages the controller acts on; tests name another
    // role to see a message ignored.
    void fromAgent(const std::string& message,
                   helper::ApplicationType sender = helper::ApplicationType::UnattendedUi) {
        ipc.receiveSynchronous(sender, message);
    }

    // Members are built in the order of declaration, so the capture is in place before the other
    // parts and before build() runs.
    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::shared_ptr<testsupport::RecordingConnectionController::Journal> journal =
        std::make_shared<testsupport::RecordingConnectionController::Journal>();
    // There is a company token but no device token, so the first header presents the company token
    // until an acceptance or update stores the other.
    testsupport::MemoryParams params{{{"InstallationId", "inst0001"}, {"CompanyToken", "company-secret"},
                                      {"HostName", "mac.test"}}};
    testsupport::RecordingIpcController ipc;
    // Takes the IPC double, the parameters and the scheduler, so it has to be declared after them.
    std::unique_ptr<interprocess::IProcessManager> processManager =
        interprocess::IProcessManager::create(ipc, params, *scheduler);
    std::shared_ptr<testsupport::RecordingUserInterface> userInterface =
        std::make_shared<testsupport::RecordingUserInterface>();
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    RecordingSessionDelegate delegate;
    testsupport::RecordingConnectionController* connection = nullptr;
    testsupport::RecordingAppletController* applets = nullptr;
    testsupport::RecordingUpdateController* updates = nullptr;
    testsupport::ScriptedEndpointCalls* calls = nullptr;
    // Declared last and so destroyed first among the members.
    std::unique_ptr<SessionController> controller;
};

}  // namespace quillon::unattended
