/*
 * Checks the client's TLS context in real handshakes with local OpenSSL servers, and the
 * certificate import by itself. The fixture makes a root and an intermediate authority but puts
 * only the root into the folder the trust store reads, so the peer has to send the intermediate
 * along with a certificate issued by it. Further certificates go into the folder before the
 * context is made. Handshakes are judged by their error and by log lines, direct imports by the
 * log, the store and OpenSSL's error queue.
 */
#include "network/tls/AsyncSSLContext.h"
#include "network/tls/CertificateStoreManagerMac.h"
#include "network/tls/CertificateVerifier.h"

#include "support/LogCount.h"
#include "support/OpenSslServer.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/macos/ScopedMacosSettings.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace network {
namespace {

using Level = common::ILogger::Level;
using std::chrono::hours;
using std::chrono::system_clock;
using Spec = testsupport::CertificateSpec;
using testsupport::countLogged;

// The trust store's sources are the test's own CA folder, without the
// system's roots; the test CA is in it.
class Tls : public testing::Test {
protected:
    Tls()
        : _maker(_dir.file("pki")),
          _folder(_dir.file("cas")),
          _sources("", _folder),
          _root(_maker.selfSigned("root", Spec::authority("Quillon Test Root"))),
          _intermediate(_maker.issue("intermediate", Spec::authority("Quillon Test Intermediate"), _root)) {
        // The folder must exist before trust copies into it, as copy_file creates no directories.
        std::filesystem::create_directories(_folder);
        trust(_root, "root.pem");
    }

    // Each name can be used once, because copy_file throws when the target exists; the same
    // certificate may go in twice under two names.
    void trust(const testsupport::TestCertificate& certificate, const std::string& name) {
        std::filesystem::copy_file(certificate.certificate, _folder + "/" + name);
    }

    // A handshake with the host name given for SNI and verification, to a
    // server on the loopback address; the result of the handshake.
    static boost::system::error_code handshake(AsyncSSLContext& context, std::uint16_t port, const std::string& host) {
        boost::asio::io_context io;
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
        // The address is loopback whatever the host, so a made-up name such as a.example.test
        // needs no lookup. A failed connect throws and is not mistaken for a refused handshake.
        stream.next_layer().connect({boost::asio::ip::address_v4::loopback(), port});
        stream.set_verify_callback(polymorphic_verifier<ICertificateVerifier>(ICertificateVerifier::Create(host)));
        SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
        boost::system::error_code error;
        // The verifier and the host name take effect during this call, so both are set before it.
        // An empty error means the peer was accepted.
        stream.handshake(boost::asio::ssl::stream_base::client, error);
        return error;
    }

    // Takes the text from OpenSSL instead of repeating it: code 10 gives "code 10: certificate has
    // expired" after the subject.
    static std::string preVerifyError(const std::string& subject, int code) {
        return "Pre-verify error with " + subject + ", code " + std::to_string(code) + ": " +
               X509_verify_cert_error_string(code);
    }

    // The order of these members matters: they are built from top to bottom, the paths come from
    // _dir, and _root must exist before it signs _intermediate. _dir is destroyed last, after its
    // users.
    testsupport::TempDir _dir;
    testsupport::TestCertificateMaker _maker;
    std::string _folder;
    testsupport::ScopedCertificateSources _sources;
    testsupport::TestCertificate _root;
    testsupport::TestCertificate _intermediate;
};

TEST_F(Tls, PeersAreVerifiedAgainstTheTrustStoreAndTheHostName) {
    const auto now = system_clock::now();
    const auto server = _maker.issue("server", Spec::server("localhost", {"localhost"}), _intermediate);
    const auto otherHost = _maker.issue("other", Spec::server("other.example", {"other.example"}), _intermediate);
    const auto expired = _maker.issue("expired", Spec::server("localhost", {"localhost"}).validBetween(now - hours(48), now - hours(24)),
                                      _intermediate);
    const auto selfSigned = _maker.selfSigned("self", Spec::server("localhost", {"localhost"}));
    const auto ipSubject = _maker.issue("ip-subject", Spec::server("127.0.0.1"), _root);
    const auto ipAlternative = _maker.issue("ip-san", Spec::server("Quillon IP", {}, {"127.0.0.1"}), _root);
    // The Common Name names the host, the alternative names do not.
    const auto nameOnlyInSubject =
        _maker.issue("cn-only", Spec::server("localhost", {"wrong.example.invalid"}), _intermediate);
    const auto subjectOnly = _maker.issue("no-san", Spec::server("localhost"), _intermediate);
    const auto addressOnlyInSubject = _maker.issue("ip-cn", Spec::server("127.0.0.1", {}, {"10.9.9.9"}), _root);
    const auto wildcard = _maker.issue("wildcard", Spec::server("Quillon Wildcard", {"*.example.test"}), _intermediate);
    // Each peer sends this file with its own certificate; without it the client could not get from
    // a leaf of the intermediate to the root.
    const std::string chain = _maker.concatenate("chain.pem", {_intermediate});
    const std::string& leaf = server.subject;

    const struct {
        const char* name;
        const testsupport::TestCertificate& certificate;
        std::string host;
        bool accepted;
        // Lines that must occur exactly once; other lines are ignored, and so is the order. In the
        // wrong-host case the intermediate still succeeds, because only the server's own
        // certificate is compared with the host.
        std::vector<std::pair<Level, std::string>> lines;
    } cases[] = {
        {"chain from the test CA", server, "localhost", true,
         {{Level::Debug, "Verifying " + _root.subject + " succeeds"},
          {Level::Debug, "Verifying " + _intermediate.subject + " succeeds"},
          {Level::Debug, "Verifying " + leaf + " succeeds"}}},
        {"host name letter case", server, "LocalHost", true, {{Level::Debug, "Verifying " + leaf + " succeeds"}}},
        {"wrong host", otherHost, "localhost", false,
         {{Level::Debug, "Verifying " + _intermediate.subject + " succeeds"},
          {Level::Warning, "Verifying " + otherHost.subject + " fails"}}},
        {"expired", expired, "localhost", false,
         {{Level::Warning, preVerifyError(expired.subject, X509_V_ERR_CERT_HAS_EXPIRED)},
          {Level::Warning, "Verifying " + expired.subject + " fails"}}},
        {"self-signed", selfSigned, "localhost", false,
         {{Level::Warning, preVerifyError(selfSigned.subject, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)},
          {Level::Warning, "Verifying " + selfSigned.subject + " fails"}}},
        {"address as the subject's name", ipSubject, "127.0.0.1", true,
         {{Level::Debug, "Verifying " + ipSubject.subject + " succeeds"}}},
        {"address among the alternative names", ipAlternative, "127.0.0.1", true,
         {{Level::Debug, "Verifying " + ipAlternative.subject + " succeeds"}}},
        {"address not named", server, "127.0.0.1", false, {{Level::Warning, "Verifying " + leaf + " fails"}}},
        {"Common Name right, alternative names wrong", nameOnlyInSubject, "localhost", false,
         {{Level::Warning, "Verifying " + nameOnlyInSubject.subject + " fails"}}},
        {"Common Name without alternative names", subjectOnly, "localhost", true,
         {{Level::Debug, "Verifying " + subjectOnly.subject + " succeeds"}}},
        {"address as the Common Name beside other addresses", addressOnlyInSubject, "127.0.0.1", false,
         {{Level::Warning, "Verifying " + addressOnlyInSubject.subject + " fails"}}},
        {"wildcard for one label", wildcard, "a.example.test", true,
         {{Level::Debug, "Verifying " + wildcard.subject + " succeeds"}}},
        {"wildcard for two labels", wildcard, "a.b.example.test", false,
         {{Level::Warning, "Verifying " + wildcard.subject + " fails"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OpenSslServer peer(c.certificate, chain);
        testsupport::LogCapture capture;
        AsyncSSLContext context;
        const auto error = handshake(context, peer.port(), c.host);
        capture.stop();
        EXPECT_EQ(!error, c.accepted) << error.message();
        for (const auto& [level, line] : c.lines) {
            EXPECT_EQ(countLogged(capture.sink(), level, line), 1u) << line;
        }
    }
}

// Whatever it is, a certificate of the sources valid now becomes a trust
// anchor: a server's own, self-signed certificate that the user installed
// is how such a server is trusted.
TEST_F(Tls, EveryCertificateValidNowBecomesATrustAnchor) {
    const auto now = system_clock::now();
    const auto futureCa = _maker.selfSigned("future", Spec::authority("Quillon Future CA").validBetween(now + hours(24), now + hours(48)));
    // Itself valid now, so a refusal can come only from its authority, whose validity starts in 24
    // hours.
    const auto fromFuture = _maker.issue("from-future", Spec::server("localhost", {"localhost"}), futureCa);
    const auto pastCa = _maker.selfSigned("past", Spec::authority("Quillon Past CA").validBetween(now - hours(48), now - hours(1)));
    const auto leaf = _maker.selfSigned("leaf", Spec::server("localhost", {"localhost"}));
    trust(futureCa, "future.pem");
    trust(pastCa, "past.pem");
    trust(leaf, "leaf.pem");
    // The same root under a second name: the duplicate is no error, and its import is logged a
    // second time.
    trust(_root, "root-again.pem");
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read. It must cost one warning and not stop the other imports.
    std::ofstream(_folder + "/junk.der") << "not a certificate";
    // Four tags with 60 characters each give 64 + 63 + 63 + 64 = 254, so the Common Name takes the
    // subject past 255. Each part stays below the 64 characters OpenSSL allows for O and OU.
    const std::string longPrefix = "/ST=" + std::string(60, 's') + "/L=" + std::string(60, 'l') + "/O=" +
                                   std::string(60, 'o') + "/OU=" + std::string(60, 'u');
    const auto longName = _maker.selfSigned("long", Spec::authority("Quillon Long Name CA").withSubjectPrefix(longPrefix));
    trust(longName, "long.pem");

    testsupport::LogCapture capture;
    AsyncSSLContext context;
    {
        testsupport::OpenSslServer peer(fromFuture);
        EXPECT_TRUE(handshake(context, peer.port(), "localhost")) << "its CA is not valid yet";
    }
    {
        testsupport::OpenSslServer peer(leaf);
        // A self-signed certificate made to the same specification is refused in the test above;
        // being in the folder makes the difference.
        EXPECT_FALSE(handshake(context, peer.port(), "localhost")) << "the installed server certificate";
    }
    capture.stop();
    const auto& sink = capture.sink();
    EXPECT_EQ(countLogged(sink, Level::Trace, "Certificate not yet valid: " + futureCa.subject), 1u);
    EXPECT_EQ(countLogged(sink, Level::Trace, "Certificate already expired: " + pastCa.subject), 1u);
    EXPECT_EQ(countLogged(sink, Level::Trace, "Certificate imported: " + leaf.subject), 1u);
    EXPECT_EQ(countLogged(sink, Level::Trace, "Certificate imported: " + _root.subject), 2u);
    // Without this the cut to 255 characters might go untested, since substr returns a shorter
    // subject whole.
    ASSERT_GT(longName.subject.size(), 255u);
    EXPECT_EQ(countLogged(sink, Level::Trace, "Certificate imported: " + longName.subject.substr(0, 255)), 1u);
    std::size_t parseWarnings = 0;
    for (const auto& record : sink.records()) {
        const std::string& message = record._message;
        if (message.rfind("OpenSSL error ", 0) == 0) {
            EXPECT_EQ(record._level, Level::Warning);
            EXPECT_NE(message.find(" when parsing certificate"), std::string::npos) << message;
            // The code is the decoder's own, not one that reading the
            // sources left behind in OpenSSL's error queue.
            const unsigned long code = std::stoul(message.substr(std::strlen("OpenSSL error ")));
            EXPECT_EQ(ERR_GET_LIB(code), ERR_LIB_ASN1) << message;
            ++parseWarnings;
        }
    }
    // junk.der is the only source that does not parse; certificates outside their dates and
    // duplicates add no such warning.
    EXPECT_EQ(parseWarnings, 1u);
    // The authority was left out of the store, so the verifier misses the issuer and does not
    // report a date.
    EXPECT_EQ(countLogged(sink, Level::Warning,
                          preVerifyError(fromFuture.subject, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)),
              1u);
    EXPECT_EQ(countLogged(sink, Level::Debug, "Verifying " + leaf.subject + " succeeds"), 1u);
}

// Whatever an earlier call left in OpenSSL's error queue, the code of a
// parse warning is the decoder's.
TEST(CertificateStoreManager, AParseWarningCarriesTheDecodersOwnErrorCode) {
    // A PEM error, so that its library number differs from the ASN.1 one expected below. OpenSSL
    // hands out the oldest entry first, so a plain read of the queue after a failed decode would
    // report this one.
    ERR_put_error(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE, __FILE__, __LINE__);
    X509_STORE* store = X509_STORE_new();
    testsupport::LogCapture capture;
    CertificateStoreManagerMac().ImportCertificates(store, {{'n', 'o', 't', ' ', 'D', 'E', 'R'}});
    capture.stop();
    X509_STORE_free(store);
    const auto messages = capture.sink().messages();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages.front().rfind("OpenSSL error ", 0), 0u) << messages.front();
    EXPECT_EQ(ERR_GET_LIB(std::stoul(messages.front().substr(std::strlen("OpenSSL error ")))), ERR_LIB_ASN1)
        << messages.front();
    // The queue belongs to the thread and outlives the test, so it is emptied for whoever runs
    // next.
    ERR_clear_error();
}

// A CA certificate whose key identifier is marked as a key usage, which then
// does not parse: no trust anchor, and nothing left in OpenSSL's error queue
// for a later caller to take as its own.
TEST_F(Tls, ACertificateWithAnExtensionThatDoesNotParseIsNoAnchorAndLeavesNoError) {
    std::string der = testsupport::readFile(_maker.toDer(_root));
    const std::string subjectKeyIdentifier("\x06\x03\x55\x1d\x0e", 5);
    const std::size_t at = der.find(subjectKeyIdentifier);
    // With no match, the write below would land outside the string.
    ASSERT_NE(at, std::string::npos);
    // One byte changes and no length does, so the certificate as a whole still decodes and only
    // the extension fails.
    der[at + 4] = '\x0f';
    X509_STORE* store = X509_STORE_new();
    ERR_clear_error();
    CertificateStoreManagerMac().ImportCertificates(store, {std::vector<unsigned char>(der.begin(), der.end())});
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    X509_STORE_free(store);
}

TEST_F(Tls, SystemPolicyRefusesProtocolsOlderThanTls12) {
    // Issued by the root itself, so the peers below need no chain file.
    const auto server = _maker.issue("server", Spec::server("localhost", {"localhost"}), _root);
    AsyncSSLContext context;
    {
        // Security level 0 lets the server itself agree to TLS 1.1; otherwise the handshake could
        // fail on the server's side and say nothing about the client.
        testsupport::OpenSslServer legacy(server, "", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
        EXPECT_TRUE(handshake(context, legacy.port(), "localhost"));
    }
    testsupport::OpenSslServer current(server, "", {"-tls1_2"});
    EXPECT_FALSE(handshake(context, current.port(), "localhost"));
    EXPECT_TRUE(SSL_CTX_get_options(context.native_handle()) & SSL_OP_NO_SSLv3);
    EXPECT_EQ(SSL_CTX_get_verify_mode(context.native_handle()), SSL_VERIFY_PEER);
    // With this flag the chain is built from the trust store before the certificates the peer
    // sent.
    EXPECT_TRUE(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(context.native_handle())) & X509_V_FLAG_TRUSTED_FIRST);
}

}  // namespace
}  // namespace network
