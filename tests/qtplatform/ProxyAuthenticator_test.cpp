// The proxy authenticator on its own: proxy discovery over a stand-in of the
// system's proxies, and the credential states through challenges and
// successes. Each test runs in a process of its own.
#include "qtplatform/ProxyAuthenticator.h"
#include "qtplatform/QtLogBridge.h"

#include "PlatformFixture.h"

#include "support/macos/FakeProxiesForUrl.h"

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace {

using qtplatformtest::LoggedTest;

using State = ProxyAuthenticator::CredentialState;
using Challenge = ProxyAuthenticator::Challenge;
using macos::ProxyForUrl;
using macos::ProxyType;

Q_LOGGING_CATEGORY(lcTest, "Test")

struct Accepted {
    QString host;
    std::uint16_t port;
    QString user;
    QString password;
};

// Builds the authenticator over a fake keychain, fake system proxies and a scheduler that moves
// only when told. A test prepares keychain and proxies, calls makeAuthenticator, then plays
// challenges and successes against it. The authenticator is declared after the storage and
// scheduler it uses, so it is destroyed before them.
class ProxyAuthenticatorTest : public LoggedTest {
protected:
    ProxyAuthenticatorTest() {
        QtPlatform::setLogger(qtLogger.get());
        QtPlatform::installMessageHandler();
    }
    // The bridge holds a raw pointer to qtLogger. This body runs before the members are destroyed,
    // so the pointer is cleared while the logger still exists.
    ~ProxyAuthenticatorTest() override { QtPlatform::setLogger(nullptr); }

    void storeCredentials(const std::string& user, const std::string& password) {
        // Goes straight into the fake keychain, past the credential storage. An authenticator sees
        // the item only through a later loadStoredCredentials.
        keychain->items.push_back({"com.Kelvoro.Quillon.ProxyCredentials", user, password});
    }
    void makeAuthenticator() {
        // Can be called repeatedly in one test: the new authenticator replaces the previous one
        // and starts without a handler, which is why the handler is set here each time.
        authenticator = std::make_unique<ProxyAuthenticator>(*credentials, scheduler->getTaskQueue("Proxy"), system,
                                                             QUrl("https://discovery.example/"));
        authenticator->setCredentialsAcceptedHandler(
            [this](const QString& host, std::uint16_t port, const QString& user, const QString& password) {
                // Runs from the scheduler's queue, so `accepted` stays empty until a test advances
                // the ticks.
                accepted.push_back({host, port, user, password});
            });
    }
    // A proxy's demand for credentials, as Qt makes it.
    Challenge challenge(const QString& host = "proxy.example", std::uint16_t port = 3128) {
        // A fresh QAuthenticator has no user and no password. When the answer offers nothing,
        // `offered` becomes ":"; with stored credentials it becomes, for example, "alice:s3cret".
        QAuthenticator asked;
        const Challenge answer =
            authenticator->answerChallenge(QNetworkProxy(QNetworkProxy::HttpProxy, host, port), asked, lcTest);
        offered = asked.user() + ":" + asked.password();
        return answer;
    }

    // Qt's messages reach the log through the platform's bridge.
    std::unique_ptr<common::ILogger> qtLogger = common::ILogger::create("QtPlatform");
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::shared_ptr<testsupport::FakeKeychain> keychain = std::make_shared<testsupport::FakeKeychain>();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create(keychain);
    std::shared_ptr<testsupport::FakeProxiesForUrl> system = std::make_shared<testsupport::FakeProxiesForUrl>();
    std::unique_ptr<ProxyAuthenticator> authenticator;
    std::vector<Accepted> accepted;
    // What the latest challenge was given, as "user:password"; overwritten by each call of
    // challenge().
    QString offered;
};

TEST_F(ProxyAuthenticatorTest, DiscoveryTakesTheFirstRealProxyOfTheSystemAndNothingOfQtsProcessWideChoice) {
    // Qt's application proxy is no source: the system's settings alone are.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "app.example", 3128));
    struct Case {
        const char* name;
        std::vector<ProxyForUrl> system;
        QString host;
        std::uint16_t port;
        bool severalWarning;
    };
    // The third case separates two rules: discovery skips the leading entry without a proxy and
    // ignores the later SOCKS one, and the warning appears because more than one real proxy is
    // listed.
    const Case cases[] = {
        {"no proxy", {ProxyForUrl{}}, "", 0, false},
        {"the system's one proxy", {ProxyForUrl{ProxyType::HTTPS, "system.example", 8080}}, "system.example", 8080,
         false},
        {"the first real one of several",
         {ProxyForUrl{}, ProxyForUrl{ProxyType::HTTP, "first.example", 1}, ProxyForUrl{ProxyType::SOCKS, "b", 2}},
         "first.example", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system->setAnswer(c.system);
        // The log grows across the cases, so each case compares against the count from before its
        // own discovery.
        const std::size_t warningsBefore = countLogged("Diagnostic Proxy Trace: More than 1 proxy server is available");
        makeAuthenticator();
        authenticator->updateHostInformation();
        EXPECT_EQ(authenticator->host(), c.host);
        EXPECT_EQ(authenticator->port(), c.port);
        EXPECT_EQ(authenticator->isProxyEnabled(), !c.host.isEmpty());
        const QNetworkProxy chosen = authenticator->proxyFor(QUrl("wss://backend.example/"));
        // The proxy for a request follows the first entry of the system's answer, not the
        // discovered host. In the third case that entry is "no proxy", so the request goes direct
        // although host() is first.example.
        EXPECT_EQ(chosen.type(), c.system.front().type == ProxyType::None ? QNetworkProxy::NoProxy
                                                                           : QNetworkProxy::HttpProxy);
        // Log lines arrive with a delay. Without this wait a warning could be missed here and
        // counted in the next case.
        settle();
        EXPECT_EQ(countLogged("Diagnostic Proxy Trace: More than 1 proxy server is available") - warningsBefore,
                  c.severalWarning ? 1u : 0u);
    }
    // The first lookup is made for the discovery address given to the constructor, not for the
    // address of a request.
    EXPECT_EQ(system->urls().front(), "https://discovery.example/");
    // Discovery installs nothing process-wide.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // The application proxy set by this test was taken back just before; otherwise app.example
    // would be found here and hide what discovery did.
    const auto proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://backend.example/")));
    for (const QNetworkProxy& proxy : proxies) {
        EXPECT_NE(proxy.type(), QNetworkProxy::HttpProxy) << proxy.hostName().toStdString();
    }
}

TEST_F(ProxyAuthenticatorTest, StoredCredentialsAreOfferedOnceAndAcceptedByTrafficThroughTheProxy) {
    storeCredentials("alice", "s3cret");
    // The proxy the system sends the traffic to is the one that will ask.
    system->setAnswer({ProxyForUrl{ProxyType::HTTPS, "proxy.example", 3128}});
    makeAuthenticator();
    authenticator->loadStoredCredentials();
    EXPECT_EQ(authenticator->state(), State::Available);
    authenticator->requestSucceeded(QUrl("https://backend.example/"));
    EXPECT_EQ(authenticator->state(), State::Available) << "nothing was offered yet";

    // The default host and port of challenge() equal the system's answer above, which the later
    // success needs in order to count for this proxy.
    EXPECT_EQ(challenge(), Challenge::Offered);
    EXPECT_EQ(offered, "alice:s3cret");
    EXPECT_EQ(authenticator->state(), State::StoredTried);
    // Refused again before any success: the user must be asked, once.
    EXPECT_EQ(challenge(), Challenge::NeedsUser);
    // Marks the question as put to the user. From here until credentials arrive or a request
    // succeeds, challenges get AlreadyRequested and no credentials.
    authenticator->requestingCredentials();
    EXPECT_EQ(challenge(), Challenge::AlreadyRequested);
    EXPECT_EQ(offered, ":");

    // Ends the pending question: the new pair goes into the keychain and is what the next
    // challenge is offered.
    authenticator->setCredentials("bob", "pa55");
    EXPECT_EQ(keychain->items.back().account, "bob");
    EXPECT_EQ(challenge(), Challenge::Offered);
    EXPECT_EQ(offered, "bob:pa55");
    authenticator->requestSucceeded(QUrl("https://backend.example/"));
    EXPECT_EQ(authenticator->state(), State::Accepted);
    EXPECT_TRUE(accepted.empty()) << "told on the scheduler's thread";
    // Runs the queued notification, which carries the asking proxy and the pair that was offered
    // last.
    scheduler->advanceTicks(2);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].host, "proxy.example");
    EXPECT_EQ(accepted[0].port, 3128);
    EXPECT_EQ(accepted[0].user, "bob");
    EXPECT_EQ(accepted[0].password, "pa55");

    // Accepted credentials are offered at the next demand again; further
    // successes without a new offer tell nobody.
    authenticator->requestSucceeded(QUrl("https://backend.example/"));
    EXPECT_EQ(challenge(), Challenge::Offered);
    EXPECT_EQ(offered, "bob:pa55");
    // The success just before came ahead of the new offer, and no success follows it, so the count
    // stays at one.
    scheduler->advanceTicks(2);
    EXPECT_EQ(accepted.size(), 1u);
}

TEST_F(ProxyAuthenticatorTest, AQuestionTheUserDismissedEndsWithTheNextSuccess) {
    storeCredentials("alice", "s3cret");
    system->setAnswer({ProxyForUrl{ProxyType::HTTPS, "proxy.example", 3128}});
    makeAuthenticator();
    authenticator->loadStoredCredentials();
    ASSERT_EQ(challenge(), Challenge::Offered);
    ASSERT_EQ(challenge(), Challenge::NeedsUser);
    authenticator->requestingCredentials();
    // The user closes the question: no credentials ever come.
    EXPECT_EQ(challenge(), Challenge::AlreadyRequested);
    // A success ends the pending question too. The state goes to Accepted with the pair still in
    // memory, although that pair was refused earlier.
    authenticator->requestSucceeded(QUrl("https://backend.example/"));
    EXPECT_EQ(authenticator->state(), State::Accepted);
    scheduler->advanceTicks(2);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].user, "alice") << "the credentials in memory";

    // Later challenges are answered again: first with what is in memory,
    // then by a new question.
    EXPECT_EQ(challenge(), Challenge::Offered);
    EXPECT_EQ(offered, "alice:s3cret");
    // The offer just made had no success after it, so a second demand counts as a refusal and
    // leads to the user again.
    EXPECT_EQ(challenge(), Challenge::NeedsUser);
    settle();
    // Of the five challenges in this test only the one during the open question logs this line.
    // settle() comes first because countLogged looks only at what has already arrived.
    EXPECT_EQ(countLogged("proxy credentials already requested"), 1u);
}

TEST_F(ProxyAuthenticatorTest, SuccessAwayFromTheAskingProxyAcceptsNothing) {
    storeCredentials("alice", "s3cret");
    makeAuthenticator();
    authenticator->loadStoredCredentials();
    ASSERT_EQ(challenge("proxy.example", 3128), Challenge::Offered);

    struct Case {
        const char* name;
        ProxyForUrl route;
    };
    // Host and port must both match the proxy that asked: other.example shares only the port 3128,
    // and proxy.example at 8080 shares only the host.
    const Case cases[] = {
        {"direct", ProxyForUrl{}},
        {"another proxy", ProxyForUrl{ProxyType::HTTPS, "other.example", 3128}},
        {"another port", ProxyForUrl{ProxyType::HTTPS, "proxy.example", 8080}},
    };
    for (const Case& c : cases) {
        system->setAnswer({c.route});
        authenticator->requestSucceeded(QUrl("https://backend.example/"));
        // The offer stays open after each unrelated success, so the cases can share one
        // authenticator and one challenge.
        EXPECT_EQ(authenticator->state(), State::StoredTried) << c.name;
    }
    // Would deliver a notification queued by mistake, which makes the empty list below meaningful.
    scheduler->advanceTicks(2);
    EXPECT_TRUE(accepted.empty());
}

TEST_F(ProxyAuthenticatorTest, CredentialsTheStorageRefusesStillServeThisProcess) {
    // Makes adding to the keychain fail. Nothing is stored beforehand either, so loading leaves
    // the state at None and the first challenge needs the user.
    keychain->addStatus = macos::KeychainStatus::IoError;
    makeAuthenticator();
    authenticator->loadStoredCredentials();
    EXPECT_EQ(authenticator->state(), State::None);
    EXPECT_EQ(challenge(), Challenge::NeedsUser);

    authenticator->setCredentials("carol", "pw");
    // The state depends on the pair held in memory, not on whether the keychain took it.
    EXPECT_EQ(authenticator->state(), State::Available);
    EXPECT_EQ(challenge(), Challenge::Offered);
    EXPECT_EQ(offered, "carol:pw");
    EXPECT_TRUE(logged("[ ProxyAuthenticator ] failed to store credentials, only in-memory storage is available"));
}

TEST_F(ProxyAuthenticatorTest, NoAcceptedHandlerRunsOnceTheAuthenticatorIsGone) {
    storeCredentials("alice", "s3cret");
    system->setAnswer({ProxyForUrl{ProxyType::HTTPS, "proxy.example", 3128}});
    makeAuthenticator();
    authenticator->loadStoredCredentials();
    ASSERT_EQ(challenge(), Challenge::Offered);
    authenticator->requestSucceeded(QUrl("https://backend.example/"));
    // The success has queued its notification but no tick has run yet. Destroying the
    // authenticator in between must keep the queued work from reaching the handler.
    authenticator.reset();
    scheduler->advanceTicks(2);
    EXPECT_TRUE(accepted.empty());
}

}  // namespace
