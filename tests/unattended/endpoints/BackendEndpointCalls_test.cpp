// The daemon's two REST questions over the Qt platform adapter against the
// backend stand-in over TLS from a test CA: the addresses, what each answer
// gives the caller, requests in flight side by side and dropped with the
// object; and the proxy credentials the UI agent hands in.
#include "unattended/endpoints/BackendEndpointCalls.h"

#include "unattended/daemon/IUserInterfaceController.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/environment/EventLoopEnvironment.h"
#include "network/factory/INetworkFactory.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/unattended/RecordingDaemonParts.h"
#include "support/LogCount.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/SessionBackend.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

using common::ILogger;
using testsupport::SessionBackend;

constexpr const char* kApplet = "GetAppletDownloadParam";
constexpr const char* kUpdate = "GetUnattendedUpdateParam";

// Holds a copy of what the callback was given by reference, so it can be examined after the
// callback has returned.
struct AppletOutcome {
    bool success;
    DownloadApplet applet;
};

struct UpdateOutcome {
    bool success;
    UpdateYourself update;
};

class BackendEndpointCallsTest : public ::testing::Test {
protected:
    std::string baseUrl() const { return "https://localhost:" + std::to_string(backend.restPort()); }

    // Uses the fixture's userInterface as it is at the time of the call. A test that wants another
    // agent role replaces that member first and then makes a new object.
    std::unique_ptr<BackendEndpointCalls> makeCalls(const std::string& base) {
        return std::make_unique<BackendEndpointCalls>(base, environment, *platform, ipc, userInterface,
                                                      ILogger::create("BackendEndpointCalls"));
    }

    // Answers queue up per endpoint and are used in the order they were given, one per request.
    // The assertion can only leave this helper, so a failed command is reported but the test runs
    // on.
    void answer(const char* endpoint, int status, const std::string& body, double delay = 0) {
        ASSERT_TRUE(backend.command(SessionBackend::answer(endpoint, status, body, delay)));
    }

    // Asks for the applet and waits for the callback; exactly one is expected.
    AppletOutcome askApplet(const std::string& pinCode) {
        // Counted before the request is made, so the wait ends on the callback of this request and
        // not on an earlier one. This holds as long as no other applet request is in flight.
        const std::size_t before = applets.size();
        EXPECT_TRUE(calls->requestAppletDownloadParam(pinCode, appletCallback()));
        EXPECT_TRUE(testsupport::tickUntil(*scheduler, [&] { return applets.size() > before; }));
        // If the wait gave up, the value-initialised outcome has success false, so the caller does
        // not read back() of an empty list or an older result.
        return applets.size() > before ? applets.back() : AppletOutcome{};
    }
    UpdateOutcome askUpdate() {
        const std::size_t before = updates.size();
        EXPECT_TRUE(calls->requestUnattendedUpdateParams(updateCallback()));
        EXPECT_TRUE(testsupport::tickUntil(*scheduler, [&] { return updates.size() > before; }));
        return updates.size() > before ? updates.back() : UpdateOutcome{};
    }
    // The callback appends to the fixture's list, so callbacks that come twice or too late leave a
    // trace that tests can count.
    IBackendEndpointCalls::AppletCallback appletCallback() {
        return [this](bool success, const DownloadApplet& applet) { applets.push_back({success, applet}); };
    }
    IBackendEndpointCalls::UpdateCallback updateCallback() {
        return [this](bool success, const UpdateYourself& update) { updates.push_back({success, update}); };
    }

    // The first `count` requests the stand-in received, as sent: path and
    // query.
    std::vector<std::string> rawPaths(std::size_t count) {
        // The backend reports other things besides requests, so the list of reports has to be
        // filtered.
        const auto isRequest = [](const SessionBackend::Report& report) { return report.kind() == "request"; };
        std::vector<std::string> paths;
        for (std::size_t from = 0; paths.size() < count;) {
            const auto at = backend.waitFor(isRequest, std::chrono::seconds(10), from);
            if (!at) {
                // After ten seconds without another request the paths found so far are returned.
                // The caller's comparison then shows which ones are missing instead of hanging.
                break;
            }
            paths.push_back(backend.reports()[*at].text({"rawPath"}));
            // The search resumes behind the match; from the same index it would find the same
            // report again.
            from = *at + 1;
        }
        return paths;
    }
    std::size_t logged(ILogger::Level level, const std::string& message) {
        return testsupport::countLogged(capture.sink(), level, message);
    }
    std::size_t linesContaining(const std::string& text) {
        const auto lines = capture.sink().lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // Members are built in the order they are declared and several need earlier ones: settings
    // uses folder, and backend uses settings.server.
    testsupport::LogCapture capture{ILogger::Level::Trace};
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "unattended_endpoints_tests", "en");
    SessionBackend backend{"", settings.server, testsupport::SessionBackendOptions{true}};
    testsupport::RecordingIpcController ipc;
    std::shared_ptr<testsupport::RecordingUserInterface> userInterface =
        std::make_shared<testsupport::RecordingUserInterface>(helper::ApplicationType::UnattendedUi);
    std::shared_ptr<extension::EventLoopEnvironment> environment = std::make_shared<extension::EventLoopEnvironment>();
    // Must stay below backend, platform, ipc, userInterface and environment, because makeCalls()
    // and baseUrl() read them during construction. For the same reason it is destroyed before
    // them.
    std::unique_ptr<BackendEndpointCalls> calls = makeCalls(baseUrl());
    std::vector<AppletOutcome> applets;
    std::vector<UpdateOutcome> updates;
};

TEST_F(BackendEndpointCallsTest, BothQuestionsGoToTheirAddresses) {
    // No answers are queued in this test, so each request ends in a 404; only the addresses
    // matter. Each helper waits for its callback, which fixes the order of the six requests.
    askApplet("123456");
    // An empty PIN code drops the parameter altogether instead of sending an empty one.
    askApplet("");
    // The space must become %20 and the ampersand %26. Left as it is, the ampersand would end the
    // PIN code at "12 3" and begin another parameter.
    askApplet("12 3&4");
    askUpdate();
    // A base address that already ends in a slash.
    calls = makeCalls(baseUrl() + "/");
    askApplet("77");
    askUpdate();
    EXPECT_THAT(rawPaths(6),
                ::testing::ElementsAre("/Unattended/api/v1/GetAppletDownloadParam?pincode=123456&platform=mac",
                                       "/Unattended/api/v1/GetAppletDownloadParam?platform=mac",
                                       "/Unattended/api/v1/GetAppletDownloadParam?pincode=12%203%264&platform=mac",
                                       "/Unattended/api/v1/GetUnattendedUpdateParam?version=1.0.0.1&platform=mac",
                                       // Qt's HTTP stack sends the path with
                                       // its doubled slash merged.
                                       "/Unattended/api/v1/GetAppletDownloadParam?pincode=77&platform=mac",
                                       "/Unattended/api/v1/GetUnattendedUpdateParam?version=1.0.0.1&platform=mac"));
    for (const auto& request : backend.requests()) {
        EXPECT_EQ(request.text({"method"}), "GET");
    }
    // The addresses as built, with the doubled slash.
    capture.stop();
    // One match each for the applet and the update question, because only the object made with the
    // trailing slash logs a doubled one. The log also shows the PIN code "77" masked as ***.
    EXPECT_EQ(logged(ILogger::Level::Error, "Request failed with for url " + baseUrl() +
                                                "//Unattended/api/v1/GetAppletDownloadParam?pincode=***&platform=mac."
                                                " error: ContentNotFoundError:"),
              1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "Request failed with for url " + baseUrl() +
                                                "//Unattended/api/v1/GetUnattendedUpdateParam?version=1.0.0.1"
                                                "&platform=mac. Error: ContentNotFoundError:"),
              1u);
}

TEST_F(BackendEndpointCallsTest, AppletAnswersAreReadOrReportedAsFailures) {
    // The five answers are used up by the five questions with PIN code 111 below, in this order:
    // complete, foreign type with an unknown key, empty body, broken JSON, and a number where the
    // address should be text.
    answer(kApplet, 200, R"({"Type":"DownloadApplet","DownloadUrl":"https://d/a.zip","GetParamsUrl":"https://d/p"})");
    answer(kApplet, 200, R"({"Type":"SomethingElse","DownloadUrl":"https://d/b.zip","Extra":1})");
    answer(kApplet, 200, "");
    answer(kApplet, 200, "{oops");
    answer(kApplet, 200, R"({"Type":"DownloadApplet","DownloadUrl":7})");

    const auto read = askApplet("111");
    EXPECT_TRUE(read.success);
    EXPECT_EQ(read.applet.DownloadUrl, "https://d/a.zip");
    EXPECT_EQ(read.applet.GetParamsUrl, std::optional<std::string>("https://d/p"));
    // An optional field missing from the answer stays unset and does not make the answer a
    // failure.
    EXPECT_FALSE(read.applet.Forced);

    const auto otherType = askApplet("111");
    // The type is handed on as received and not checked, and the unknown key "Extra" is ignored. A
    // caller that cares about the type has to compare it itself.
    EXPECT_TRUE(otherType.success);
    EXPECT_EQ(otherType.applet.Type, "SomethingElse");
    EXPECT_EQ(otherType.applet.DownloadUrl, "https://d/b.zip");

    // The empty body, the broken JSON and the wrongly typed address, in turn. For the applet
    // question an empty body is a failure, whereas the update question takes it as a valid answer.
    EXPECT_FALSE(askApplet("111").success);
    EXPECT_FALSE(askApplet("111").success);
    EXPECT_FALSE(askApplet("111").success);
    // Nothing queued: the stand-in answers 404.
    const auto missing = askApplet("987654");
    EXPECT_FALSE(missing.success);
    // A failure hands over a default-constructed applet, and its Type is already "DownloadApplet".
    // Type therefore says nothing about success; the flag has to be looked at first.
    EXPECT_EQ(missing.applet.Type, "DownloadApplet");
    EXPECT_EQ(missing.applet.DownloadUrl, "");
    EXPECT_FALSE(missing.applet.GetBinariesUrl || missing.applet.GetParamsUrl || missing.applet.Version ||
                 missing.applet.Forced);

    // Once every reply has been handled, each request has had one callback.
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return calls->pendingCount() == 0; }));
    // Five queued answers and the one 404.
    EXPECT_EQ(applets.size(), 6u);
    capture.stop();
    // A body that cannot be read is logged in full between quotes, so even the empty one leaves a
    // recognisable line.
    EXPECT_EQ(logged(ILogger::Level::Error, "RequestAppletDownloadParam failed with bad response: ''"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "RequestAppletDownloadParam failed with bad response: '{oops'"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Error, R"(RequestAppletDownloadParam failed with bad response: '{"Type":"DownloadApplet","DownloadUrl":7}')"),
              1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "Request failed with for url " + baseUrl() +
                                                "/Unattended/api/v1/GetAppletDownloadParam?pincode=***&platform=mac."
                                                " error: ContentNotFoundError:"),
              1u);
    // The PIN code appears in no line.
    EXPECT_EQ(linesContaining("987654"), 0u);
    // Searches with the parameter name in front, since the bare digits 111 could turn up in a line
    // by chance, for instance within a port number.
    EXPECT_EQ(linesContaining("pincode=111"), 0u);
}

TEST_F(BackendEndpointCallsTest, UpdateAnswersTellWhetherAnUpdateIsOffered) {
    // Four answers for four questions: nothing to update, an update, valid JSON that is not an
    // object, and an error status whose body would itself parse.
    answer(kUpdate, 200, "");
    answer(kUpdate, 200, R"({"Type":"UpdateYourself","DownloadUrl":"https://d/u.zip","NewVersion":"2.0.0.0"})");
    answer(kUpdate, 200, "[1]");
    answer(kUpdate, 500, "{}");

    const auto upToDate = askUpdate();
    // Success means that the question was answered, not that there is an update. Without one the
    // version and the address are empty, so a caller has to look at NewVersion as well.
    EXPECT_TRUE(upToDate.success);
    EXPECT_EQ(upToDate.update.NewVersion, "");
    EXPECT_EQ(upToDate.update.DownloadUrl, "");

    const auto offered = askUpdate();
    EXPECT_TRUE(offered.success);
    EXPECT_EQ(offered.update.NewVersion, "2.0.0.0");
    EXPECT_EQ(offered.update.DownloadUrl, "https://d/u.zip");

    // The array "[1]" is well-formed JSON but has no fields to read.
    EXPECT_FALSE(askUpdate().success);
    const auto failed = askUpdate();
    // The status decides here: with 500 the body "{}" does not count as an answer.
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.update.Type, "UpdateYourself");
    EXPECT_EQ(failed.update.NewVersion, "");
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return calls->pendingCount() == 0; }));
    EXPECT_EQ(updates.size(), 4u);

    capture.stop();
    EXPECT_EQ(logged(ILogger::Level::Info, "Shell version is up to date."), 1u);
    EXPECT_EQ(logged(ILogger::Level::Info,
                     "Update for Unattended component is needed! Current version is: 1.0.0.1. New version: 2.0.0.0."),
              1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "requestUnattendedUpdateParams failed with bad response: '[1]'"), 1u);
    EXPECT_EQ(logged(ILogger::Level::Error, "Request failed with for url " + baseUrl() +
                                                "/Unattended/api/v1/GetUnattendedUpdateParam?version=1.0.0.1"
                                                "&platform=mac. Error: InternalServerError:"),
              1u);
}

TEST_F(BackendEndpointCallsTest, RequestsInFlightAreAnsweredIndependently) {
    // The request made first gets the delayed answer, so the two replies come back in the opposite
    // order of the questions. A table that matched replies by order would mix them up.
    answer(kApplet, 200, R"({"Type":"DownloadApplet","DownloadUrl":"https://d/slow.zip"})", 1.0);
    answer(kUpdate, 200, R"({"Type":"UpdateYourself","NewVersion":"3"})");
    std::vector<std::string> order;
    EXPECT_TRUE(calls->requestAppletDownloadParam("5", [&](bool success, const DownloadApplet& applet) {
        order.push_back("applet " + std::to_string(success) + " " + applet.DownloadUrl);
    }));
    EXPECT_TRUE(calls->requestUnattendedUpdateParams([&](bool success, const UpdateYourself& update) {
        order.push_back("update " + std::to_string(success) + " " + update.NewVersion);
        // A callback may ask again; that request is one more in the table.
        EXPECT_TRUE(calls->requestUnattendedUpdateParams(updateCallback()));
    }));
    // Both requests are in the table as soon as the calls return, before the scheduler has been
    // driven.
    EXPECT_EQ(calls->pendingCount(), 2u);
    // Three callbacks are awaited: the two written to order and that of the request made from
    // within the update callback.
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return order.size() == 2 && updates.size() == 1; }));
    // The flag is printed as a number, so "update 1 3" reads as success with version 3.
    EXPECT_THAT(order, ::testing::ElementsAre("update 1 3", "applet 1 https://d/slow.zip"));
    // The only queued update answer went to the first question, so the nested one meets a 404.
    EXPECT_FALSE(updates[0].success);
    // The lambdas refer to the local list order, so no request may be pending when the test
    // returns. Waiting for the table to empty also gives a second callback the chance to show
    // itself in the counts below.
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return calls->pendingCount() == 0; }));
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(BackendEndpointCallsTest, ADestroyedObjectNeverCallsBack) {
    // The applet's answer is due after 0.3 and the update's after 0.8, so the dropped reply has
    // come due by the time the second object is answered.
    answer(kApplet, 200, R"({"Type":"DownloadApplet","DownloadUrl":"https://d/late.zip"})", 0.3);
    answer(kUpdate, 200, "", 0.8);
    EXPECT_TRUE(calls->requestAppletDownloadParam("5", appletCallback()));
    // Waits until the backend has the request. Otherwise the object might be destroyed before
    // anything was sent, and the test would not cover a request in flight.
    ASSERT_TRUE(backend.waitFor([](const SessionBackend::Report& r) { return r.kind() == "request"; },
                                std::chrono::seconds(10)));
    // Destroyed explicitly before the new object is made. A plain assignment would build the new
    // one first and drop the old one afterwards.
    calls.reset();
    // A later request whose answer comes after the dropped one's.
    calls = makeCalls(baseUrl());
    askUpdate();
    EXPECT_EQ(updates.size(), 1u);
    // The callback captured the fixture, which is still alive, so a late call would have added an
    // entry here.
    EXPECT_TRUE(applets.empty());
}

TEST_F(BackendEndpointCallsTest, WithoutABaseAddressNothingIsAsked) {
    calls = makeCalls("");
    // The refusal is told by the return value alone: the callback is not called with a failure,
    // and nothing enters the table.
    EXPECT_FALSE(calls->requestAppletDownloadParam("1", appletCallback()));
    EXPECT_FALSE(calls->requestUnattendedUpdateParams(updateCallback()));
    EXPECT_EQ(calls->pendingCount(), 0u);
    // Gives a callback posted for later the chance to run before the lists are checked.
    scheduler->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(applets.empty());
    EXPECT_TRUE(updates.empty());
    capture.stop();
    // One line for each of the two refused questions.
    EXPECT_EQ(logged(ILogger::Level::Error, "request url is empty"), 2u);
}

TEST_F(BackendEndpointCallsTest, OnlyTheAgentsProxyCredentialsReachTheNetworkLayer) {
    using interprocess::IpcMessage;
    using interprocess::ipcmessages::ProxyPasswordResponse;
    // Reads what the network layer itself would use. The two parts are joined by a colon, so ":"
    // means that both are empty.
    const auto credentials = [&] {
        std::string user;
        std::string password;
        environment->GetNetworkFactory()->GetNetworkConnectivity()->GetProxyCredentials(user, password);
        return user + ":" + password;
    };
    const auto response = [](const std::wstring& user, const std::wstring& password, bool cancelled) {
        return IpcMessage::ToString(ProxyPasswordResponse{"", user, password, cancelled});
    };

    // The first two carry proper credentials but come from roles that are not the agent's, the
    // second being its offline role. The other two come from the agent but are not proxy
    // responses.
    ipc.receive(helper::ApplicationType::Attended, response(L"intruder", L"x", false));
    ipc.receive(helper::ApplicationType::CustomerAttendedAppUi, response(L"offline-agent", L"x", false));
    ipc.receive(helper::ApplicationType::UnattendedUi, IpcMessage::ToString(interprocess::ipcmessages::QuitRequest{}));
    ipc.receive(helper::ApplicationType::UnattendedUi, "not an IPC message");
    EXPECT_EQ(credentials(), ":");

    // The last argument marks the response as cancelled, yet its credentials are taken over all
    // the same. The letters beyond ASCII show that the wide text arrives as UTF-8.
    ipc.receive(helper::ApplicationType::UnattendedUi, response(L"proxy-user", L"pässwörd-9", true));
    EXPECT_EQ(credentials(), "proxy-user:pässwörd-9");
    // Empty credentials are not skipped; they replace the earlier ones and so clear them.
    ipc.receive(helper::ApplicationType::UnattendedUi, response(L"", L"", false));
    EXPECT_EQ(credentials(), ":");

    // In offline mode the agent has its other role.
    userInterface = std::make_shared<testsupport::RecordingUserInterface>(helper::ApplicationType::CustomerAttendedAppUi);
    calls = makeCalls(baseUrl());
    // The online role is now the stranger, and the credentials stay as the previous step left
    // them.
    ipc.receive(helper::ApplicationType::UnattendedUi, response(L"online-agent", L"x", false));
    EXPECT_EQ(credentials(), ":");
    ipc.receive(helper::ApplicationType::CustomerAttendedAppUi, response(L"offline-agent", L"y", false));
    EXPECT_EQ(credentials(), "offline-agent:y");

    // Once the object is gone its handling of messages must end too, so the values from before
    // remain.
    calls.reset();
    ipc.receive(helper::ApplicationType::CustomerAttendedAppUi, response(L"after", L"z", false));
    EXPECT_EQ(credentials(), "offline-agent:y");
    capture.stop();
    // The accepted responses: the proxy user, the empty pair and the offline agent. The ignored
    // ones and the one after destruction log nothing.
    EXPECT_EQ(logged(ILogger::Level::Info, "Proxy credentials arrived, adding them to environment."), 3u);
    EXPECT_EQ(linesContaining("pässwörd-9"), 0u);
}

}  // namespace
}  // namespace quillon::unattended
