#pragma once

#include "network/cookies/HTTPCookieStore.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/socket/SocketFixture.h"

#include "support/ByteBufferText.h"

#include <memory>
#include <string>
#include <vector>

namespace network {

// HTTP connections on the polled event loop of the socket tests, against
// the scripted stream peer (tests/peers/stream_peer.py) or nginx.
class HTTPConnectionTest : public SocketTest {
protected:
    // What the callback of one submission received, and how often it ran.
    struct Outcome {
        int calls = 0;
        int status = -1;
        std::unique_ptr<IHTTPResponse> response;
        std::string body;

        std::string header(const std::string& name) const { return response ? response->GetHeader(name) : ""; }
    };

    std::shared_ptr<AsyncHTTPConnection> owned(bool keepAlive = false) {
        auto connection = std::make_shared<AsyncHTTPConnection>(_service, _context, _connectivity, _cookies);
        connection->SetKeepAlive(keepAlive);
        return connection;
    }

    static std::shared_ptr<AsyncHTTPRequest> request(const std::string& method = "", const std::string& body = "") {
        auto made = std::make_shared<AsyncHTTPRequest>();
        made->SetMethod(method);
        if (!body.empty()) {
            made->SetBody(testsupport::byteBufferOf(body));
        }
        return made;
    }

    // Submits and records every call of the callback.
    std::shared_ptr<Outcome> submit(AsyncHTTPConnection& connection, const std::string& url,
                                    std::shared_ptr<AsyncHTTPRequest> made = nullptr) {
        auto outcome = std::make_shared<Outcome>();
        connection.SubmitRequest(url, made ? std::move(made) : request(),
                                 [outcome](HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) {
                                     ++outcome->calls;
                                     outcome->status = status;
                                     if (response) {
                                         outcome->body = testsupport::textOf(response->FetchBody());
                                     }
                                     outcome->response = std::move(response);
                                 });
        return outcome;
    }

    // Submits, polls until the callback has run and a little longer, so that
    // a second call would be seen too.
    Outcome fetch(AsyncHTTPConnection& connection, const std::string& url,
                  std::shared_ptr<AsyncHTTPRequest> made = nullptr,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto outcome = submit(connection, url, std::move(made));
        EXPECT_TRUE(poll([&] { return outcome->calls > 0; }, limit)) << url;
        pollFor(std::chrono::milliseconds(30));
        return std::move(*outcome);
    }

    // Makes the connectivity name the HTTP proxy on the loopback port.
    URL useProxy(std::uint16_t port) {
        URL proxy;
        proxy.scheme = "http";
        proxy.host = "127.0.0.1";
        proxy.port = port;
        _connectivity->SetProxy(proxy);
        return proxy;
    }

    static std::string local(const testsupport::StreamPeer& peer, const std::string& path = "/",
                             const std::string& scheme = "http") {
        return scheme + "://127.0.0.1:" + std::to_string(peer.port()) + path;
    }

    // The next count requests the peer reports ("REQUEST <line> | <header>
    // | ... | BODY <body>"), without their prefix; fewer when they do not
    // come in time.
    static std::vector<std::string> requests(testsupport::StreamPeer& peer, std::size_t count,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::vector<std::string> seen;
        while (seen.size() < count) {
            const auto line = peer.readLine(timeout);
            if (!line) {
                break;
            }
            if (line->rfind("REQUEST ", 0) == 0) {
                seen.push_back(line->substr(8));
            }
        }
        return seen;
    }

    // Whether the peer reports another accepted connection within the time.
    static bool acceptsAgain(testsupport::StreamPeer& peer,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(300)) {
        for (;;) {
            const auto line = peer.readLine(timeout);
            if (!line) {
                return false;
            }
            if (*line == "ACCEPTED") {
                return true;
            }
        }
    }

    std::shared_ptr<HTTPCookieStore> _cookies = std::make_shared<HTTPCookieStore>();
};

}  // namespace network
