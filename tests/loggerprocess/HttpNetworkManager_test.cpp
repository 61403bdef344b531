// The upload client against the log-collection stand-in: methods, content
// type and the body as Qt lays it out; an invalid URL; the names of Qt's
// errors; the proxy choice; and squid with Basic authentication answered with
// the credentials another process kept in the keychain.
#include "loggerprocess/HttpNetworkManager.h"
#include "loggerprocess/NetworkProxyFactory.h"

#include "QtMessages.h"

#include "support/LogCollectionBackend.h"
#include "support/PlatformNetworkSettings.h"
#include "support/Subprocess.h"
#include "support/SquidProxy.h"
#include "support/TempDir.h"
#include "support/macos/FakeProxiesForUrl.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMetaEnum>
#include <QNetworkProxy>

#include <memory>

#include <sys/wait.h>

namespace {

using namespace loggerprocesstest;
using loggerprocess::HttpNetworkManager;
using testsupport::LogCollectionBackend;

// The base for tests that send real requests to one plain listener. It leaves the proxy setup to
// derived fixtures, whose members are built after these and destroyed before them.
class HttpNetworkManagerTest : public testing::Test {
protected:
    HttpNetworkManagerTest() { application(); }
    // The application's proxy factory is shared by the whole process. Without this reset, one set
    // up for a test would still choose proxies for the tests that run after it.
    ~HttpNetworkManagerTest() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    // Waits for the reply to finish; the reply is the test's to delete.
    bool finish(QNetworkReply* reply) {
        return runUntil([reply] { return reply->isFinished(); }, 20s, [this] { backend.poll(); });
    }

    testsupport::TempDir folder;
    QtMessages messages;
    LogCollectionBackend backend{{LogCollectionBackend::Listener::Plain}};
};

TEST_F(HttpNetworkManagerTest, SendsEachOperationsMethodWithTheJsonBodyInQtsIndentedLayout) {
    // The keys are given as n, b, a, but QJsonObject keeps them sorted, so the expected text
    // starts with "a". The layout indents by four spaces, ends with a newline and carries the
    // accented letter as plain UTF-8, not as an escape.
    const QJsonObject body{{"n", QJsonObject{{"k", true}}}, {"b", QJsonArray{1, "x"}}, {"a", QStringLiteral("é")}};
    const std::string expected =
        "{\n"
        "    \"a\": \"é\",\n"
        "    \"b\": [\n"
        "        1,\n"
        "        \"x\"\n"
        "    ],\n"
        "    \"n\": {\n"
        "        \"k\": true\n"
        "    }\n"
        "}\n";
    // The operations are held as int so that 7, which is none of the five named ones, can be cast
    // in too. It is expected to go out as a GET.
    const std::vector<std::pair<int, std::string>> operations{
        {HttpNetworkManager::Get, "GET"},     {HttpNetworkManager::Post, "POST"},     {HttpNetworkManager::Put, "PUT"},
        {HttpNetworkManager::Patch, "PATCH"}, {HttpNetworkManager::Delete, "DELETE"}, {7, "GET"}};
    HttpNetworkManager manager;
    for (const auto& [operation, method] : operations) {
        std::unique_ptr<QNetworkReply> reply(
            manager.executeRequest(QString::fromStdString(backend.url(0) + "/api/sendEvents"), body,
                                   static_cast<HttpNetworkManager::Operation>(operation)));
        ASSERT_TRUE(finish(reply.get()));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << method;
    }
    // Polls until all six requests are recorded, because the loop below indexes the recorded list
    // by the table's size.
    ASSERT_TRUE(
        runUntil([&] { return backend.requests().size() == operations.size(); }, 10s, [this] { backend.poll(); }));
    const auto requests = backend.requests();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(requests[i].method, operations[i].second);
        EXPECT_EQ(requests[i].path, "/api/sendEvents");
        EXPECT_EQ(requests[i].headers.at("content-type"), "application/json");
        // The same body is expected with every method, GET and DELETE included.
        EXPECT_EQ(requests[i].body, expected) << requests[i].method;
    }
    EXPECT_FALSE(messages.has("Invalid request URL."));
}

TEST_F(HttpNetworkManagerTest, AnEmptyUrlIsLoggedAndItsReplyFails) {
    HttpNetworkManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.executeRequest(QString(), QJsonObject{{"a", 1}}, HttpNetworkManager::Post));
    // A caller gets a reply object even for an unusable URL, so it can handle this failure like
    // any other: wait for the reply to finish, then read its error.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(messages.count("HttpNetworkManager: Invalid request URL."), 1u);
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

TEST(HttpNetworkManagerNames, AreTheNamesOfQtsEnumeratorsAndUnknownErrorForOtherValues) {
    const QMetaEnum names = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    // Guards the loop below, which would pass without checking anything if the meta-enum came back
    // empty.
    ASSERT_GT(names.keyCount(), 30);
    for (int i = 0; i < names.keyCount(); ++i) {
        EXPECT_EQ(HttpNetworkManager::errorCodeToString(static_cast<QNetworkReply::NetworkError>(names.value(i))),
                  QString::fromLatin1(names.key(i)));
    }
    // These values lie just outside the ranges Qt uses: 12 follows the connection errors, 100 and
    // 106 enclose the proxy errors, 200 precedes the content errors and 500 follows the server
    // errors.
    for (const int other : {12, 100, 106, 200, 500}) {
        EXPECT_EQ(HttpNetworkManager::errorCodeToString(static_cast<QNetworkReply::NetworkError>(other)),
                  "UnknownError")
            << other;
    }
}

// One row of the proxy table: the URL asked about, what the system would offer for it, and what
// the factory must return.
struct ProxyCase {
    const char* url;
    std::vector<macos::ProxyForUrl> system;
    std::vector<std::string> expected;  // "host:port", or "direct"
    // Tells apart two ways to "direct": the local machine, where the system is not consulted, and
    // a system that was consulted and had no proxy to offer.
    bool asksTheSystem;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProxyCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.url << " with " << c.system.size() << " system proxies";
}

class ProxyChoiceTest : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyChoiceTest, TheLocalMachineGoesDirectEverythingElseToTheSystemsProxiesInOrder) {
    const ProxyCase& c = GetParam();
    // The test keeps its own share of the fake so that it can read afterwards which URLs the
    // factory asked about.
    auto system = std::make_shared<testsupport::FakeProxiesForUrl>(c.system);
    loggerprocess::NetworkProxyFactory factory(system);
    std::vector<std::string> chosen;
    for (const QNetworkProxy& proxy : factory.queryProxy(QNetworkProxyQuery(QUrl(QString::fromLatin1(c.url))))) {
        // Proxies are compared as text, such as "first.test:3128", so a wrong order fails as well
        // as a wrong host or port. The proxy's type is looked at just to recognise a direct
        // connection.
        chosen.push_back(proxy.type() == QNetworkProxy::NoProxy
                             ? "direct"
                             : proxy.hostName().toStdString() + ":" + std::to_string(proxy.port()));
    }
    EXPECT_EQ(chosen, c.expected) << c.url;
    EXPECT_EQ(!system->urls().empty(), c.asksTheSystem) << c.url;
}

const std::vector<macos::ProxyForUrl> kTwoProxies{{macos::ProxyType::HTTP, "first.test", 3128},
                                                  {macos::ProxyType::HTTPS, "second.test", 8080}};

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProxyChoiceTest,
    testing::Values(ProxyCase{"http://127.0.0.1:80/", kTwoProxies, {"direct"}, false},
                    ProxyCase{"https://LOCALHOST/", kTwoProxies, {"direct"}, false},
                    ProxyCase{"http://localhost:8080/", kTwoProxies, {"direct"}, false},
                    ProxyCase{"http://127.0.0.2:80/", kTwoProxies, {"first.test:3128", "second.test:8080"}, true},
                    ProxyCase{"http://[::1]:80/", kTwoProxies, {"first.test:3128", "second.test:8080"}, true},
                    ProxyCase{"https://collector.test/", {kTwoProxies[1]}, {"second.test:8080"}, true},
                    ProxyCase{"https://collector.test/", {}, {"direct"}, true}));

// The system's proxy is squid, which asks for Basic credentials; the
// service's name is one only squid resolves (Qt itself never proxies a
// loopback address).
class ProxyAuthenticationTest : public HttpNetworkManagerTest {
protected:
    // The members are built before this body runs, so squid's port is already known when it is
    // entered as the system's proxy.
    ProxyAuthenticationTest() {
        settings.setSystemProxy(squid.port());
        loggerprocess::installNetworkSettings();
    }

    // Sends one POST with a manager of its own and returns the error. The manager is declared
    // first, so the reply is destroyed before it. EXPECT_TRUE is used because the ASSERT macros
    // cannot return from a function that has a result.
    QNetworkReply::NetworkError post() {
        HttpNetworkManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.executeRequest(
            QString::fromStdString(backend.url(0, testsupport::kProxiedHost) + "/api/sendEvents"),
            QJsonObject{{"a", 1}}, HttpNetworkManager::Post));
        EXPECT_TRUE(finish(reply.get()));
        return reply->error();
    }
    // Searches everything logged so far for both the user name and the password, so it belongs
    // after the request.
    void expectNoCredentialsLogged() const {
        EXPECT_EQ(messages.all().find("alice"), std::string::npos) << messages.all();
        EXPECT_EQ(messages.all().find("s3cret"), std::string::npos) << messages.all();
    }

    // Uses the base's folder, which therefore exists before these settings and outlives them.
    testsupport::PlatformNetworkSettings settings{folder};
    testsupport::SquidProxy squid{{{"alice", "s3cret"}}, {testsupport::kProxiedHost}};
};

TEST_F(ProxyAuthenticationTest, PassesWithTheCredentialsAnotherProcessKeptInTheKeychain) {
    testsupport::Subprocess store({std::string(QUILLON_BIN_DIR) + "/../tests/store_proxy_credentials",
                                   macos::keychainFolder(), "alice", "s3cret"});
    const auto status = store.wait(30s);
    // A helper that has not ended within 30 s, was killed by a signal or returned an error stops
    // the test here, since the request below depends on the stored credentials.
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    EXPECT_EQ(post(), QNetworkReply::NoError) << messages.all();
    backend.poll();
    // One request at the service means that the attempt squid turned down was not passed on. The
    // log line checked next shows that credentials really were asked for.
    EXPECT_EQ(backend.requests("/api/sendEvents").size(), 1u);
    EXPECT_TRUE(messages.has("HttpNetworkManager: Proxy authentication required for:")) << messages.all();
    expectNoCredentialsLogged();
}

TEST_F(ProxyAuthenticationTest, FailsAsProxyAuthenticationRequiredWithoutStoredCredentials) {
    EXPECT_EQ(post(), QNetworkReply::ProxyAuthenticationRequiredError) << messages.all();
    backend.poll();
    EXPECT_TRUE(backend.requests().empty());
    // A count of one shows that the request is given up after the first demand for credentials and
    // not tried over and over.
    EXPECT_EQ(messages.count("Proxy authentication required for:"), 1u) << messages.all();
    expectNoCredentialsLogged();
}

}  // namespace
