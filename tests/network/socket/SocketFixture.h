/*
 * Gives socket tests real loopback connections on an event loop that the test drives by polling.
 * Building the fixture makes a test CA and a server certificate in a temporary directory, puts the
 * CA among the certificate sources and creates one TLS context, which the sockets made here share
 * along with the loop and the connectivity recorder. A test starts an operation, then polls until
 * its callback has set a local variable. The destructor terminates the loop to release what is
 * still pending.
 */
#pragma once

#include "network/async/EventLoopAsyncService.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/tls/AsyncSSLContext.h"

#include "support/StreamPeer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedMacosSettings.h"
#include "support/network/RecordingConnectivity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace network {

// A loopback listener that answers no connect: its backlog is full.
class UnansweringListener {
public:
    // Port 0 lets the system pick a free port. The filler can connect only after the listen, and
    // it is never accepted, so it keeps its place in the queue for as long as this object lives.
    UnansweringListener() : _acceptor(_io, {boost::asio::ip::address_v4::loopback(), 0}), _filler(_io) {
        _acceptor.listen(0);
        _filler.connect(_acceptor.local_endpoint());
    }
    std::uint16_t port() const { return _acceptor.local_endpoint().port(); }

private:
    boost::asio::io_context _io;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::ip::tcp::socket _filler;
};

// Sockets on a polled event loop, as the skeleton runs them, trusting a test
// CA whose server certificate names localhost and 127.0.0.1.
class SocketTest : public testing::Test {
protected:
    using Code = ITCPSocket::ErrorCode;

    SocketTest()
        : _maker(_dir.file("pki")),
          _sources("", _dir.file("cas")),
          _root(_maker.selfSigned("root", testsupport::CertificateSpec::authority("Quillon Socket Test CA"))),
          _server(_maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}),
                               _root)) {
        std::filesystem::create_directories(_dir.file("cas"));
        // The copy needs the directory made above, and the root is in place before the context is
        // created, so it is there whenever the context reads the sources.
        std::filesystem::copy_file(_root.certificate, _dir.file("cas/root.pem"));
        _context = std::make_shared<AsyncSSLContext>();
    }
    // Operations still pending hold their sockets, which hold the loop: the
    // loop goes with them.
    ~SocketTest() override { _service->Terminate(); }

    std::shared_ptr<AsyncTCPSocket> makeSocket(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto socket = std::make_shared<AsyncTCPSocket>(_service, _context, _connectivity);
        socket->SetTimeout(timeout);
        return socket;
    }

    testsupport::StreamPeer::Tls tls() const { return {_server.certificate, _server.key}; }

    // Polls the event loop as the skeleton's tick does until done() holds.
    bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return testsupport::waitFor(
            [&] {
                _service->Poll();
                return done();
            },
            limit);
    }
    void pollFor(std::chrono::milliseconds duration) {
        // The condition never holds, so the loop is polled for the whole duration and the false
        // result is dropped.
        poll([] { return false; }, duration);
    }

    Code connect(AsyncTCPSocket& socket, const std::string& host, std::uint16_t port, bool secure) {
        std::optional<Code> result;
        socket.AsyncConnect(host, port, secure, [&](Code code) { result = code; });
        EXPECT_TRUE(poll([&] { return result.has_value(); }));
        // When the poll gives up, the expectation above fails and the caller gets ConnectFailed
        // instead of reading an empty optional.
        return result.value_or(Code::ConnectFailed);
    }

    // A send callback that notes "<name> <code> <count>" as it completes.
    static ITCPSocket::SendCallback recordSend(std::vector<std::string>& completed, const std::string& name) {
        // The list is held by reference and must outlive the send; the name is copied.
        return [&completed, name](Code code, unsigned long n) {
            completed.push_back(name + " " + std::to_string(code) + " " + std::to_string(n));
        };
    }

    static CBYTESubBuffer bytes(const std::string& text) {
        CBYTESubBuffer::Storage storage(text.size());
        std::copy(text.begin(), text.end(), storage.begin());
        return CBYTESubBuffer(std::move(storage));
    }
    static std::string text(const CBYTESubBuffer& buffer) {
        return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetLength());
    }

    // Members are built in this order: the directory before what takes paths in it, the root
    // before the server certificate it signs.
    testsupport::TempDir _dir;
    testsupport::TestCertificateMaker _maker;
    testsupport::ScopedCertificateSources _sources;
    testsupport::TestCertificate _root;
    testsupport::TestCertificate _server;
    std::shared_ptr<extension::EventLoopAsyncService> _service = std::make_shared<extension::EventLoopAsyncService>();
    std::shared_ptr<AsyncSSLContext> _context;
    std::shared_ptr<testsupport::RecordingConnectivity> _connectivity =
        std::make_shared<testsupport::RecordingConnectivity>();
};

}  // namespace network
