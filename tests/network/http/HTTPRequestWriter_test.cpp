/*
 * Checks the exact bytes that a request turns into. A URL and a request object go through
 * AsyncHTTPRequestData, which writes the header block and then the body into its send buffer, and
 * the text found there is compared as a whole. Each call of write() uses fresh data, so nothing
 * carries over between cases except a cookie store passed in by the test. The last two tests look
 * at what the request log leaves out and at the request object's own lookups.
 */
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/AsyncHTTPRequest.h"
#include "network/http/AsyncHTTPRequestData.h"
#include "network/http/StreamBufText.h"
#include "support/ByteBufferText.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace network {
namespace {

// Prepares URLs the same way for the writer and for the cookie store, so that both work on the
// same form. A text that does not parse is reported with the text itself.
URL urlOf(const std::string& text) {
    URL url;
    EXPECT_TRUE(ParseURL(text, url)) << text;
    url.Normalize();
    url.SetDefaultPort();
    return url;
}

using testsupport::byteBufferOf;

// The header block and any body as one text, with the writer's answer to whether this was a
// CONNECT.
struct Written {
    std::string text;
    bool connect;
};

// A nonzero contentLength stands for a body that is supplied from elsewhere, such as a file. A
// body held by the request is passed with contentLength 0, and its length is taken from the body
// itself.
Written write(const std::string& url, const std::shared_ptr<AsyncHTTPRequest>& request, bool keepAlive,
              std::uint64_t contentLength = 0, bool chunked = false,
              const std::shared_ptr<HTTPCookieStore>& cookies = nullptr) {
    AsyncHTTPRequestData data(urlOf(url));
    // Set before the headers are written, because it changes them: the chunked case has no
    // Content-Length line.
    data.SetChunked(chunked);
    data.WriteHeaders(request, cookies, keepAlive, contentLength);
    // The second argument is true when the body comes from elsewhere. The expected text of such an
    // upload ends with the empty line.
    data.WriteBody(request, contentLength != 0);
    return {testsupport::readableText(data.SendBuffer()), data.IsConnect()};
}

// An empty body is not set at all, so that the request counts as having none and an empty method
// can become GET.
std::shared_ptr<AsyncHTTPRequest> requestWith(const std::string& method, const std::string& body = std::string()) {
    auto request = std::make_shared<AsyncHTTPRequest>();
    request->SetMethod(method);
    if (!body.empty()) {
        request->SetBody(byteBufferOf(body));
    }
    return request;
}

// An empty method is chosen from the body: none gives GET, a body in the request gives POST, and a
// contentLength of 1000 gives PUT. A method that is set is written as spelled, so "connect" stays
// in lower case and is still recognised.
TEST(HTTPRequestWriter, WritesTheRequestLineAndHeaderBlockOfEachMethodAndRule) {
    const struct {
        std::string name;
        std::string url;
        std::shared_ptr<AsyncHTTPRequest> request;
        // Selects "Connection: keep-alive" or "Connection: close". For CONNECT it adds a
        // Proxy-Connection line or, when false, no line at all.
        bool keepAlive;
        std::uint64_t contentLength;
        bool chunked;
        // The request target is path and query, with "/" put in where the path is missing, but
        // host and port for CONNECT. Host leaves out port 80 for http and keeps 8443 for https.
        std::string expected;
        bool connect;
    } cases[] = {
        {"empty method, no body", "http://h.example/a?q=1", requestWith(""), false, 0, false,
         "GET /a?q=1 HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: close\r\n\r\n", false},
        {"empty method, body", "http://h.example/", requestWith("", "abc"), true, 0, false,
         "POST / HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: 3\r\nConnection: keep-alive\r\n\r\nabc",
         false},
        {"empty method, upload from a file", "https://h.example:8443/up", requestWith(""), true, 1000, false,
         "PUT /up HTTP/1.1\r\nHost: h.example:8443\r\nAccept: */*\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: 1000\r\nConnection: keep-alive\r\n\r\n",
         false},
        {"chunked upload", "https://h.example/up", requestWith(""), true, 1000, true,
         "PUT /up HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nContent-Type: application/octet-stream\r\n"
         "Connection: keep-alive\r\n\r\n",
         false},
        {"connect in lower case with keep-alive", "http://target.example:443", requestWith("connect"), true, 0, false,
         "connect target.example:443 HTTP/1.1\r\nHost: target.example:443\r\nProxy-Connection: keep-alive\r\n\r\n",
         true},
        {"connect without keep-alive", "https://target.example:8443", requestWith("CONNECT"), false, 0, false,
         "CONNECT target.example:8443 HTTP/1.1\r\nHost: target.example:8443\r\n\r\n", true},
        {"explicit method and fragment", "http://h.example:80/p#frag", requestWith("DELETE"), false, 0, false,
         "DELETE /p#frag HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: close\r\n\r\n", false},
        {"no path", "ws://h.example:81", requestWith("GET"), false, 0, false,
         "GET / HTTP/1.1\r\nHost: h.example:81\r\nAccept: */*\r\nConnection: close\r\n\r\n", false},
        {"no port known", "ftp://h.example/x", requestWith("GET"), false, 0, false,
         "GET /x HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: close\r\n\r\n", false},
        {"no path before the query", "http://h.example?q=a%20b", requestWith("GET"), false, 0, false,
         "GET /?q=a%20b HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: close\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        const Written written = write(c.url, c.request, c.keepAlive, c.contentLength, c.chunked);
        // Compares everything at once, so the order of the lines, their spelling and the closing
        // empty line all count.
        EXPECT_EQ(written.text, c.expected) << c.name;
        EXPECT_EQ(written.connect, c.connect) << c.name;
    }
}

TEST(HTTPRequestWriter, CallerHeadersFollowInOrderAndAConnectionHeaderReplacesTheAutomaticLine) {
    auto upgrade = requestWith("GET");
    // Takes the place of application/octet-stream, which is written for a body without a type of
    // its own.
    upgrade->SetContentType("text/plain");
    upgrade->AddHeader("Connection", "Upgrade");
    upgrade->AddHeader("Upgrade", "websocket");
    // Caller headers are added as given: this one stands beside the automatic Host line, and the
    // two X-Twice headers stay two lines in their order.
    upgrade->AddHeader("Host", "duplicate.example");
    upgrade->AddHeader("X-Twice", "1");
    upgrade->AddHeader("X-Twice", "2");
    upgrade->SetBody(byteBufferOf("{}"));
    EXPECT_EQ(write("http://h.example/ws", upgrade, true).text,
              "GET /ws HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
              "Connection: Upgrade\r\nUpgrade: websocket\r\nHost: duplicate.example\r\nX-Twice: 1\r\nX-Twice: 2\r\n"
              "\r\n{}");

    // A Connection header with an empty value counts as absent.
    auto empty = requestWith("GET");
    // The automatic "Connection: close" is still written, and the empty header follows it as the
    // caller gave it.
    empty->AddHeader("connection", "");
    EXPECT_EQ(write("http://h.example/", empty, false).text,
              "GET / HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: close\r\nconnection: \r\n\r\n");
}

TEST(HTTPRequestWriter, CookiesOfTheStoreForTheURLEndTheHeaderBlock) {
    auto cookies = std::make_shared<HTTPCookieStore>();
    cookies->Set("sid=abc", urlOf("https://h.example/"));
    // Belongs to another host, so it must not turn up in the request to h.example.
    cookies->Set("other=1", urlOf("https://elsewhere.example/"));
    auto request = requestWith("GET");
    // A caller header is present to show that the Cookie line comes after it.
    request->AddHeader("X-A", "1");
    EXPECT_EQ(write("https://h.example/x", request, true, 0, false, cookies).text,
              "GET /x HTTP/1.1\r\nHost: h.example\r\nAccept: */*\r\nConnection: keep-alive\r\nX-A: 1\r\n"
              "Cookie: sid=abc\r\n\r\n");
    // With no cookie for the host the Cookie line is missing altogether, rather than being written
    // empty.
    EXPECT_EQ(write("https://none.example/", requestWith("GET"), true, 0, false, cookies).text,
              "GET / HTTP/1.1\r\nHost: none.example\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n");
}

// Credentials and cookies are sent but never logged.
TEST(HTTPRequestWriter, TheRequestLogLeavesOutBothAuthorisationHeadersAndTheCookies) {
    auto cookies = std::make_shared<HTTPCookieStore>();
    // Set without a URL, and still sent to h.example, as the check on the written text shows.
    cookies->Set("sid=cookie-secret");
    auto request = requestWith("GET");
    request->AddHeader("Authorization", "Basic dXNlcjpzZWNyZXQ=");
    request->AddHeader("X-Kept", "visible");
    // Spelled in lower case to show that the log filter does not depend on the case of the name.
    request->AddHeader("proxy-authorization", "Digest secret-digest");

    testsupport::LogCapture capture;
    // The capture surrounds just this call, so the messages searched below are those of writing
    // one request.
    const Written written = write("http://h.example/", request, false, 0, false, cookies);
    capture.stop();

    // The three secrets must be in the sent text first; otherwise their absence from the log would
    // prove nothing.
    EXPECT_NE(written.text.find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);
    EXPECT_NE(written.text.find("proxy-authorization: Digest secret-digest\r\n"), std::string::npos);
    EXPECT_NE(written.text.find("Cookie: sid=cookie-secret\r\n"), std::string::npos);

    const auto messages = capture.sink().messages();
    // Exactly one message holds the headers. It has plain LF line ends, no closing empty line, and
    // the caller's harmless header in its place.
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "HTTP request headers:\nGET / HTTP/1.1\nHost: h.example\nAccept: */*\nConnection: close\n"
                         "X-Kept: visible\n"),
              1);
    // Leaving the cookies out is itself logged, once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "HTTP 'Cookie' request headers omitted from log."), 1);
    // Goes through all captured messages, so that a secret cannot slip out in a different one.
    for (const auto& message : messages) {
        for (const char* secret : {"dXNlcjpzZWNyZXQ=", "secret-digest", "cookie-secret"}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
}

TEST(AsyncHTTPRequest, SecureModeAndHeaderLookups) {
    const struct {
        // At -1 SetSecure is not called and scheme and port decide: 443 is secure even for http,
        // and 8443 is secure for "https" but not for "wss". An explicit mode overrides both, so 0
        // gives false for https on 443 and 1 gives true for http on 80.
        int mode;  // -1 automatic
        std::string scheme;
        std::uint16_t port;
        bool secure;
    } cases[] = {
        {-1, "http", 443, true},  {-1, "HTTPS", 8443, false}, {-1, "https", 8443, true}, {-1, "wss", 443, true},
        {-1, "wss", 8443, false}, {0, "https", 443, false},   {1, "http", 80, true},
    };
    for (const auto& c : cases) {
        AsyncHTTPRequest request;
        if (c.mode >= 0) {
            request.SetSecure(c.mode == 1);
        }
        EXPECT_EQ(request.IsSecure(c.scheme, c.port), c.secure) << c.mode << " " << c.scheme << " " << c.port;
    }

    AsyncHTTPRequest request;
    // The budget of a request on which nothing has been set.
    EXPECT_EQ(request.GetRedirectBudget(), 5u);
    request.AddHeader("Content-Length", "12");
    request.AddHeader("X-Empty", "");
    EXPECT_TRUE(request.HasHeader("content-length"));
    // A header with an empty value counts as absent, the same rule that keeps the automatic
    // Connection line above.
    EXPECT_FALSE(request.HasHeader("X-Empty"));
    EXPECT_FALSE(request.HasHeader("Absent"));

    auto body = byteBufferOf("moved");
    request.SetBody(std::move(body));
    // The source is empty afterwards, which shows that the buffer was taken over and not copied.
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(request.GetBody().size(), 5u);
}

}  // namespace
}  // namespace network
