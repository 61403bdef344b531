// The backend stand-in that sessions run against end to end, met by a plain
// Boost.Beast web-socket client over TLS with a test CA: what it reports of
// the Mac's messages, what it sends when scripted, its answers to
// heartbeats, silence, a dropped connection and a close.
#include "service/session/protocol/MessageComposer.h"

#include "quillonprotocol/BackendToApplet_generated.h"

#include "service/session/BackendPeer.h"
#include "support/SessionBackend.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace mc = quillon::service::messagecomposer;
namespace backend = QuillonProtocol::Channels::BackendToApplet;
namespace p = sessiontest::peer;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;
using testsupport::SessionBackend;

// A web-socket client of Boost.Beast that trusts only the CA.
class Client {
public:
    // The members are initialised in declaration order, _io, then _tls, then _stream. The stream
    // is given the context through trusting(), so the CA and the verify mode are set before the
    // TLS stream is made from it; a stream made earlier would not pick up the verify mode.
    Client(std::uint16_t port, const std::string& caFile, const std::string& target)
        : _tls(asio::ssl::context::tls_client), _stream(_io, trusting(_tls, caFile)) {
        asio::ip::tcp::resolver resolver(_io);
        asio::connect(beast::get_lowest_layer(_stream), resolver.resolve("127.0.0.1", std::to_string(port)));
        SSL_set_tlsext_host_name(_stream.next_layer().native_handle(), "localhost");
        _stream.next_layer().set_verify_callback(asio::ssl::host_name_verification("localhost"));
        _stream.next_layer().handshake(asio::ssl::stream_base::client);
        _stream.handshake("localhost:" + std::to_string(port), target);
        // The messages are FlatBuffers bytes, which need not be valid UTF-8 as a text frame must
        // be.
        _stream.binary(true);
    }

    void send(const Bytes& message) { _stream.write(asio::buffer(message)); }

    // The next message, or the error that ended the connection.
    Bytes read(beast::error_code& error) {
        beast::flat_buffer buffer;
        // With an error code passed in, a lost connection is reported to the caller instead of
        // thrown. The bytes returned count as a message only if the error is clear.
        _stream.read(buffer, error);
        const auto data = buffer.data();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        // The bytes are copied out because the buffer ends with this call.
        return Bytes(bytes, bytes + data.size());
    }

    // The payload of the backend's next message.
    backend::Payload readPayload() {
        beast::error_code error;
        const Bytes message = read(error);
        EXPECT_FALSE(error) << error.message();
        // The bytes are verified before any field is read, since FlatBuffers accessors follow
        // offsets without checking them. An empty or malformed message fails the test and yields
        // NONE, and _last keeps the message before it.
        flatbuffers::Verifier verifier(message.data(), message.size());
        if (!backend::VerifyMessageBuffer(verifier)) {
            ADD_FAILURE() << "not a message of the backend";
            return backend::Payload::NONE;
        }
        _last = message;
        return backend::GetMessage(_last.data())->payload_type();
    }
    // The pointer leads into _last, so it needs a successful readPayload() first and holds only
    // until the next one replaces the bytes.
    const backend::Message* last() const { return backend::GetMessage(_last.data()); }

    // This is the orderly end: it sends a close frame and waits for the peer's answer, and throws
    // if that fails.
    void close() { _stream.close(websocket::close_code::normal); }

private:
    // Returns the same context it was given, so that it can be set up within the initializer of
    // _stream.
    static asio::ssl::context& trusting(asio::ssl::context& context, const std::string& caFile) {
        context.load_verify_file(caFile);
        context.set_verify_mode(asio::ssl::verify_peer);
        return context;
    }

    asio::io_context _io;
    asio::ssl::context _tls;
    websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>> _stream;
    Bytes _last;
};

TEST(SessionBackendTest, ScriptedSessionOverTls) {
    testsupport::TempDir folder;
    const testsupport::TestCertificateMaker maker(folder.file("pki"));
    const auto ca = maker.selfSigned("ca", testsupport::CertificateSpec::authority("Session Test CA"));
    const auto server =
        maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}), ca);
    SessionBackend backendStandIn(QUILLON_SESSION_PROTOCOL_PYTHON_DIR, server);

    {
        // The client lives in its own block, so its socket is gone before the second connection is
        // opened below.
        Client mac(backendStandIn.port(), ca.certificate, "/session/S-7?v=2");
        const auto open =
            backendStandIn.waitFor([](const auto& report) { return report.kind() == "open"; }, seconds(10));
        // The wait yields an optional index into reports(), so it has to be asserted before it is
        // dereferenced; the same holds for the later waits.
        ASSERT_TRUE(open);
        EXPECT_EQ(backendStandIn.reports()[*open].text({"path"}), "/session/S-7?v=2");
        EXPECT_EQ(backendStandIn.reports()[*open].connection(), 1);

        mac.send(mc::ComposeConnectToSession("S-7", "", mc::ClientType::MacApplet, false, "Anna's Mac", "192.168.1.20",
                                             "3c22fb102030"));
        const auto connect = backendStandIn.waitForMessage("ConnectToSession", 1, seconds(10));
        ASSERT_TRUE(connect);
        EXPECT_EQ(backendStandIn.reports()[*connect].text({"message", "Payload", "HostName"}), "Anna's Mac");

        // Every heartbeat of the Mac is answered at once.
        mac.send(mc::ComposeHeartbeat());
        EXPECT_EQ(mac.readPayload(), backend::Payload::Heartbeat);

        // The acceptance carries the session id the Mac announced and the
        // missed events in the order given.
        ASSERT_TRUE(backendStandIn.command(
            SessionBackend::accept({p::pickedUpEvent("e-1", 1, "Ben"), p::chatEvent("e-2", 2, 1, "/diag help")})));
        ASSERT_EQ(mac.readPayload(), backend::Payload::ConnectToSessionAccepted);
        const auto* accepted = mac.last()->payload_as_ConnectToSessionAccepted();
        EXPECT_EQ(accepted->sessionId()->str(), "S-7");
        ASSERT_EQ(accepted->missedEvents()->size(), 2U);
        EXPECT_EQ(accepted->missedEvents()->Get(0)->id()->str(), "e-1");
        EXPECT_EQ(accepted->missedEvents()->Get(1)->event_as_ChatMessageReceived()->message()->str(), "/diag help");

        // Silent: the heartbeat goes unanswered, so the next thing the Mac
        // reads is the event sent after it.
        ASSERT_TRUE(backendStandIn.command(R"({"do":"silent"})"));
        // The first heartbeat is already among the reports. Starting the search at the present
        // count keeps that old report from satisfying the wait.
        const std::size_t before = backendStandIn.reports().size();
        mac.send(mc::ComposeHeartbeat());
        // Waiting until the heartbeat has been reported proves that it arrived before the event is
        // sent. Without this, reading the event first would not show that the heartbeat had been
        // left unanswered.
        ASSERT_TRUE(backendStandIn.waitForMessage("Heartbeat", 1, seconds(10), before));
        ASSERT_TRUE(backendStandIn.command(SessionBackend::event(p::endedEvent("e-3", 3, 1))));
        ASSERT_EQ(mac.readPayload(), backend::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload);
        EXPECT_EQ(mac.last()->payload_as_QuillonProtocol_Session_SessionEvents_SessionEventPayload()->id()->str(),
                  "e-3");

        // A drop ends the connection without a close frame.
        ASSERT_TRUE(backendStandIn.command(R"({"do":"drop"})"));
        beast::error_code error;
        mac.read(error);
        EXPECT_TRUE(error);
        const auto closed =
            backendStandIn.waitFor([](const auto& report) { return report.kind() == "closed"; }, seconds(10));
        ASSERT_TRUE(closed);
        // 1006 is the web-socket code for a connection that ended without a close frame; it is
        // never sent on the wire.
        EXPECT_EQ(backendStandIn.reports()[*closed].at({"code"})->GetInt(), 1006);
    }
    EXPECT_FALSE(backendStandIn.command(R"({"do":"heartbeat"})")) << "no connection is open";

    Client again(backendStandIn.port(), ca.certificate, "/session/S-7");
    again.send(mc::ComposeHeartbeat());
    EXPECT_EQ(again.readPayload(), backend::Payload::Heartbeat) << "a new connection is answered again";
    again.close();
    // The first connection's "closed" report is still in the list, so the connection number is
    // needed to find the second one.
    const auto closed = backendStandIn.waitFor(
        [](const auto& report) { return report.kind() == "closed" && report.connection() == 2; }, seconds(10));
    ASSERT_TRUE(closed);
    // 1000 is the normal closure code that close() sent.
    EXPECT_EQ(backendStandIn.reports()[*closed].at({"code"})->GetInt(), 1000);
    // Both heartbeats of the first connection are listed: being silent stops the answers, not the
    // reports.
    EXPECT_EQ(backendStandIn.receivedNames(1),
              (std::vector<std::string>{"ConnectToSession", "Heartbeat", "Heartbeat"}));
    EXPECT_EQ(backendStandIn.receivedNames(2), std::vector<std::string>{"Heartbeat"});
}

}  // namespace
