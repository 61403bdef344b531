// The session's initialisation by PIN code against the backend stand-in over
// TLS, through squid (which alone resolves the backend's test names): the
// accepted answer starts the session, every failing answer ends the service
// as a failed initialisation, an address outside the backend's domains or
// without TLS sends nothing, and a proxy that wants credentials has the user
// asked on the initialisation's behalf.
#include "service/application/ServiceFixture.h"

#include "interprocess/IpcMessage.h"

#include "support/SessionBackend.h"
#include "support/SquidProxy.h"

#include <map>
#include <string>

namespace servicetest {
namespace {

using testsupport::SessionBackend;

constexpr const char* kPin = "918273";
const std::string kBody =
    R"({"PrivateCode":"918273","SessionType":"9","SupportedFeatures":["video","websocketcommunication"]})";

std::string accepted(const std::string& sessionId, const std::string& websocketUrl) {
    return R"({"SessionId":")" + sessionId + R"(","WebsocketUrl":")" + websocketUrl + R"("})";
}

std::string proxyAnswer(const std::wstring& user, const std::wstring& password, bool cancelled) {
    interprocess::ipcmessages::ProxyPasswordResponse response;
    response.from = "sessionInit";
    response.username = user;
    response.password = password;
    response.cancelled = cancelled;
    return interprocess::IpcMessage::ToString(response);
}

// The service with its own initialiser, the backend stand-in's REST side
// with a certificate for the backend's test names, and squid as the system's
// proxy.
class SessionInitTest : public ServiceTest {
protected:
    explicit SessionInitTest(const std::map<std::string, std::string>& proxyUsers = {})
        : squid(proxyUsers, {"www.quillon.test", "ws.quillon.test", "www.other.test"}) {
        network.setSystemProxy(squid.port());
        scriptedInitializer = false;
    }

    std::string website() const { return "https://www.quillon.test:" + std::to_string(backend.restPort()); }
    void answer(int status, const std::string& body, double delaySeconds = 0) {
        ASSERT_TRUE(backend.command(SessionBackend::answer("InitPrivateSession", status, body, delaySeconds)));
    }
    // The stand-in's reports of the requests that reached it, read for the
    // time.
    std::vector<SessionBackend::Report> requestsWithin(std::chrono::milliseconds time) {
        backend.waitFor([](const SessionBackend::Report&) { return false; }, time);
        return backend.requests();
    }
    // Waits for that many requests at the stand-in; all it got.
    std::vector<SessionBackend::Report> requestsAwaited(std::size_t count) {
        std::size_t seen = 0;
        backend.waitFor([&](const SessionBackend::Report& r) { return r.kind() == "request" && ++seen == count; },
                        10s);
        return backend.requests();
    }
    bool started(const std::string& websocketUrl) {
        return tickUntil([&] { return journaled("requestStart(" + websocketUrl + ")"); });
    }
    bool loggedContaining(const std::string& text) const {
        for (const auto& message : capture.sink().messages()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    testsupport::TestCertificate certificate{network.maker.issue(
        "backend", testsupport::CertificateSpec::server("www.quillon.test", {"www.quillon.test", "ws.quillon.test"}),
        network.ca)};
    SessionBackend backend{"", certificate, {true}};
    testsupport::SquidProxy squid;
};

// Both success codes are taken alike: the stand-in got exactly the request's
// body, the session is stored and started, and the PIN code is in no log
// line. A website address ending in "/" is taken as it is (the platform
// sends the path without the doubled slash).
TEST_F(SessionInitTest, AcceptedAnswerStoresTheSessionAndStartsIt) {
    for (const int status : {201, 200}) {
        SCOPED_TRACE(status);
        std::filesystem::remove(root.file("app/params.json"));
        reopenParams();
        journal->clear();
        const std::string sessionId = "S-" + std::to_string(status);
        const std::string websocketUrl = "wss://ws.quillon.test:4433/session/" + sessionId;
        writeParams({{"WebsiteUrl", status == 201 ? website() : website() + "/"}, {"PinCode", kPin}});
        answer(status, accepted(sessionId, websocketUrl));
        build();
        ASSERT_TRUE(application->init());
        ASSERT_TRUE(started(websocketUrl));
        EXPECT_EQ(storedParam("SessionId"), sessionId);
        EXPECT_EQ(storedParam("WebsocketUrl"), websocketUrl);
        EXPECT_EQ(storedParam("PinCode"), "");
        application.reset();
    }
    const auto requests = requestsAwaited(2);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.text({"method"}), "POST");
        EXPECT_EQ(request.text({"rawPath"}), "/Applet/api/Sessions/v1/InitPrivateSession");
        EXPECT_EQ(request.text({"headers", "content-type"}), "application/json");
        EXPECT_EQ(request.text({"body"}), kBody);
    }
    endLog();
    EXPECT_FALSE(loggedContaining(kPin));
    EXPECT_TRUE(logged("Requesting session initialization parameters"));
}

// Without a session id a restart could find its session only by the PIN
// code: it stays, and the session still starts with what the backend named.
TEST_F(SessionInitTest, AnAnswerWithoutASessionIdKeepsThePinCode) {
    const std::string websocketUrl = "wss://ws.quillon.test:4433/session/unnamed";
    writeParams({{"WebsiteUrl", website()}, {"PinCode", kPin}});
    answer(201, R"({"WebsocketUrl":")" + websocketUrl + R"("})");
    build();
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(started(websocketUrl));
    EXPECT_EQ(storedParam("PinCode"), kPin);
    EXPECT_EQ(storedParam("SessionId"), "");
    endLog();
    EXPECT_TRUE(logged("the backend named no session id: the PIN code is kept"));
}

// An address outside the backend's domains, or without TLS, is refused
// before anything is sent, and the service does not start (the process then
// ends with exit code 1).
TEST_F(SessionInitTest, ForbiddenWebsiteAddressSendsNothing) {
    const std::string port = std::to_string(backend.restPort());
    const std::pair<std::string, std::string> cases[] = {
        {"https://quillon.test:" + port, "quillon.test"},
        {"https://WWW.QUILLON.TEST:" + port, "WWW.QUILLON.TEST"},
        {"https://www.other.test:" + port, "www.other.test"},
        {"https://wwwquillon.test:" + port, "wwwquillon.test"},
        {"http://www.quillon.test:" + port, "www.quillon.test"},
    };
    for (const auto& [url, host] : cases) {
        SCOPED_TRACE(url);
        std::filesystem::remove(root.file("app/params.json"));
        reopenParams();
        writeParams({{"WebsiteUrl", url}, {"PinCode", kPin}});
        build();
        EXPECT_FALSE(application->init());
        application.reset();
    }
    std::filesystem::remove(root.file("app/params.json"));
    reopenParams();
    build();
    EXPECT_FALSE(application->init());
    EXPECT_TRUE(requestsWithin(500ms).empty());
    endLog();
    for (const auto& [url, host] : cases) {
        EXPECT_TRUE(logged("session request url is forbidden: '" + host + "'")) << url;
    }
    EXPECT_TRUE(logged("session request url is empty"));
    EXPECT_TRUE(logged("Init session failed."));
}

// The user's answer to a question no one asked arrives while the first
// request still runs: the request is sent again, and the first one, however
// late it ends, answers nothing.
TEST_F(SessionInitTest, CredentialsWhileTheFirstRequestRunsGiveOneAnswer) {
    writeParams({{"WebsiteUrl", website()}, {"PinCode", kPin}});
    answer(201, accepted("S-late", "wss://ws.quillon.test/late"), 1.5);
    answer(201, accepted("S-2", "wss://ws.quillon.test/second"));
    build();
    ASSERT_TRUE(application->init());
    auto ui = startStubUi();
    ASSERT_TRUE(backend.waitFor([](const SessionBackend::Report& r) { return r.kind() == "request"; }, 10s));
    uiSends(*ui, proxyAnswer(L"alice", L"s3cret", false));
    ASSERT_TRUE(started("wss://ws.quillon.test/second"));
    EXPECT_EQ(requestsWithin(2500ms).size(), 2u);
    tickUntil([] { return false; }, 500ms);
    EXPECT_FALSE(journaled("requestStart(wss://ws.quillon.test/late)"));
    EXPECT_EQ(storedParam("SessionId"), "S-2");
}

// Answers that end the service as a failed initialisation, each with its
// error line; one case per process, since the quit ends the scheduler.
struct FailingAnswer {
    const char* name;
    int status;
    const char* body;
    const char* error;
};

const FailingAnswer kFailingAnswers[] = {
    {"ServerError", 500, R"({"SessionId":"S","WebsocketUrl":"wss://ws.quillon.test/s"})",
     "session request failed with bad http status: '0'"},
    {"Empty", 200, "", "session request failed with bad response: ''"},
    {"NotJson", 200, "session", "session request failed with bad response: 'session'"},
    {"NotAnObject", 200, R"(["S","wss://ws.quillon.test/s"])",
     R"(session request failed with bad response: '["S","wss://ws.quillon.test/s"]')"},
    {"NumericSessionId", 200, R"({"SessionId":7,"WebsocketUrl":"wss://ws.quillon.test/s"})",
     R"(session request failed with bad response: '{"SessionId":7,"WebsocketUrl":"wss://ws.quillon.test/s"}')"},
    {"NoWebsocketUrl", 200, R"({"SessionId":"S"})", "session request failed with forbidden websocket url: ''"},
    {"ForeignHost", 200, R"({"SessionId":"S","WebsocketUrl":"wss://ws.other.test/s"})",
     "session request failed with forbidden websocket url: 'ws.other.test'"},
    {"PlainWebSocket", 200, R"({"SessionId":"S","WebsocketUrl":"ws://ws.quillon.test/s"})",
     "session request failed with forbidden websocket url: 'ws.quillon.test'"},
};

class FailingAnswerTest : public SessionInitTest, public ::testing::WithParamInterface<FailingAnswer> {};

TEST_P(FailingAnswerTest, EndsTheServiceAsAFailedInitialisation) {
    writeParams({{"WebsiteUrl", website()}, {"PinCode", kPin}});
    answer(GetParam().status, GetParam().body);
    build();
    ASSERT_TRUE(application->init());
    ASSERT_TRUE(tickUntil([&] { return scheduler->quitCount() == 1; }));
    EXPECT_TRUE(application->uninstallNeeded());
    EXPECT_TRUE(application->cleanupNeeded());
    EXPECT_EQ(storedParam("SessionEnded"), "1");
    endLog();
    EXPECT_TRUE(logged(GetParam().error));
    EXPECT_TRUE(logged("Quit with reason: InitFailed"));
    for (const auto& entry : *journal) {
        EXPECT_NE(entry.rfind("requestStart", 0), 0u) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FailingAnswerTest, ::testing::ValuesIn(kFailingAnswers),
                         [](const ::testing::TestParamInfo<FailingAnswer>& info) { return info.param.name; });

// squid wants credentials the keychain does not have: the user is asked on
// the initialisation's behalf, from the main thread, and the answer sends
// the request again, or ends the service when the user cancels.
class ProxyCredentialsTest : public SessionInitTest {
protected:
    ProxyCredentialsTest() : SessionInitTest({{"alice", "s3cret"}}) {
        writeParams({{"WebsiteUrl", website()}, {"PinCode", kPin}});
    }

    // Starts the service and its stub user interface; the question the user
    // interface got.
    std::string startAndAsk() {
        build();
        EXPECT_TRUE(application->init());
        ui = startStubUi();
        const auto question = uiWaitFor(*ui, "ProxyPasswordRequest");
        EXPECT_TRUE(question);
        return question ? uiLines[*question] : std::string();
    }

    std::unique_ptr<testsupport::Subprocess> ui;
};

TEST_F(ProxyCredentialsTest, TheUsersAnswerSendsTheRequestAgain) {
    answer(201, accepted("S-3", "wss://ws.quillon.test/session/S-3"));
    const std::string question = startAndAsk();
    EXPECT_NE(question.find(R"("description":"127.0.0.1 : )" + std::to_string(squid.port()) + R"(")"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find(R"("from":"sessionInit")"), std::string::npos) << question;
    EXPECT_TRUE(backend.requests().empty());

    uiSends(*ui, proxyAnswer(L"alice", L"s3cret", false));
    ASSERT_TRUE(started("wss://ws.quillon.test/session/S-3"));
    EXPECT_EQ(storedParam("SessionId"), "S-3");
    ASSERT_EQ(requestsWithin(300ms).size(), 1u);
    EXPECT_EQ(backend.requests()[0].text({"body"}), kBody);
    endLog();
    EXPECT_FALSE(loggedContaining("s3cret"));
}

// No answer (no user interface, or a user who never answers) ends the
// initialisation as a failed one at the limit, not before.
TEST_F(ProxyCredentialsTest, AnUnansweredQuestionEndsTheServiceAsAFailedInitialisationAtTheLimit) {
    startAndAsk();
    scheduler->advance(quillon::service::ServiceApplication::kDefaultProxyAnswerLimit - 1s);
    EXPECT_EQ(scheduler->quitCount(), 0);
    scheduler->advance(2s);
    ASSERT_TRUE(tickUntil([&] { return scheduler->quitCount() == 1; }));
    EXPECT_TRUE(application->cleanupNeeded());
    EXPECT_TRUE(backend.requests().empty());
    endLog();
    EXPECT_TRUE(logged("session request failed, no proxy credentials came within 300 s"));
    EXPECT_TRUE(logged("Quit with reason: InitFailed"));
}

TEST_F(ProxyCredentialsTest, ACancelledAnswerEndsTheServiceAsAFailedInitialisation) {
    startAndAsk();
    uiSends(*ui, proxyAnswer(L"", L"", true));
    ASSERT_TRUE(tickUntil([&] { return scheduler->quitCount() == 1; }));
    EXPECT_TRUE(application->cleanupNeeded());
    EXPECT_TRUE(backend.requests().empty());
    endLog();
    EXPECT_TRUE(logged("Quit with reason: InitFailed"));
}

}  // namespace
}  // namespace servicetest
