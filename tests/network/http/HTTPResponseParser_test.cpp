/*
 * Puts raw response bytes into the receive buffer of an AsyncHTTPResponseData and checks what its
 * parsers take out. ParseStatusLine consumes one line and ParseHeaders the header block; each
 * leaves what follows for the next reader, which the tests verify by looking at the unread rest.
 * Every case starts from a fresh object, and the header tests begin directly at the first header,
 * without a status line. Two tests also check what is logged and what is kept out of the log.
 */
#include "network/http/AsyncHTTPResponseData.h"
#include "network/http/StreamBufText.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace network {
namespace {

using Headers = std::vector<HTTPHeaderList::Header>;

// The bytes are in the buffer before a parser is called, so no connection is involved. The fixed
// URL matters only to the test that expects it in a log message.
std::unique_ptr<AsyncHTTPResponseData> receiving(const std::string& bytes) {
    URL url;
    ParseURL("https://h.example/r", url);
    auto data = std::make_unique<AsyncHTTPResponseData>(url);
    testsupport::appendText(data->ReceiveBuffer(), bytes);
    return data;
}

std::string unread(AsyncHTTPResponseData& data) {
    return testsupport::readableText(data.ReceiveBuffer());
}

// Copied into a vector so that a comparison covers the order of the headers and repeated names as
// well.
Headers headersOf(const AsyncHTTPResponseData& data) {
    return Headers(data.GetHeaders().begin(), data.GetHeaders().end());
}

TEST(HTTPStatusLine, ReadsVersionAndStatusAndRefusesWhatIsNoStatusLine) {
    const struct {
        std::string bytes;
        bool valid;
        // An unknown version does not make a line invalid: "HTTP/2 200" is accepted with its
        // status and an Unrecognised version.
        HTTPVersion version;
        // Three digits from 100 up are accepted, even 999. The row with 4294967496 is 2^32 + 200,
        // which would pass for 200 if the number were cut to 32 bits.
        std::uint32_t status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", true, HTTPVersion::HTTP_1_1, 200},
        {"HTTP/1.0 404 Not Found\r\n", true, HTTPVersion::HTTP_1_0, 404},
        {"HTTP/2 200\r\n", true, HTTPVersion::Unrecognised, 200},
        {"HTTP/1.1 101\n", true, HTTPVersion::HTTP_1_1, 101},
        {"  HTTP/1.1\t407 Proxy Authentication Required\r\n", true, HTTPVersion::HTTP_1_1, 407},
        {"HTTP/1.1 999 Odd\r\n", true, HTTPVersion::HTTP_1_1, 999},
        {"HTTP/1.1 OK 200\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTX/1.1 200 OK\r\n", false, HTTPVersion::Unrecognised, 0},
        {"http/1.1 200 OK\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/ 200 OK\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/1.1\r\n", false, HTTPVersion::Unrecognised, 0},
        {"\r\n", false, HTTPVersion::Unrecognised, 0},
        {"", false, HTTPVersion::Unrecognised, 0},
        // Below 100 a status would read as one of the client's own failure
        // codes; signs and numbers past three digits are no status either.
        {"HTTP/1.1 0 Zero\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/1.1 005 Forged\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/1.1 -200 Negative\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/1.1 1000 Big\r\n", false, HTTPVersion::Unrecognised, 0},
        {"HTTP/1.1 4294967496 Wraps\r\n", false, HTTPVersion::Unrecognised, 0},
    };
    for (const auto& c : cases) {
        // The extra line shows where parsing stops: exactly one line is consumed, whether it is
        // accepted or refused.
        auto data = receiving(c.bytes + "Next: 1\r\n");
        EXPECT_EQ(data->ParseStatusLine(), c.valid) << c.bytes;
        // A refused line leaves the version Unrecognised and the status 0, even where one part of
        // it was readable, as in "HTTP/1.1 OK 200".
        EXPECT_EQ(data->GetVersion(), c.version) << c.bytes;
        EXPECT_EQ(data->GetStatus(), c.status) << c.bytes;
        // With empty bytes the added line is itself read as the status line, so nothing is left to
        // compare.
        if (!c.bytes.empty()) {
            EXPECT_EQ(unread(*data), "Next: 1\r\n") << c.bytes;
        }
    }
}

TEST(HTTPStatusLine, LogsTheLineAndNamesTheURLOfAnInvalidOne) {
    testsupport::LogCapture capture;
    auto data = receiving("SSH-2.0-OpenSSH\r\n");
    // The line is refused but logged all the same, followed by a message that names the URL.
    EXPECT_FALSE(data->ParseStatusLine());
    capture.stop();
    const auto messages = capture.sink().messages();
    // The line as the server sent it, without its line end.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "HTTP response status line:\nSSH-2.0-OpenSSH"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Invalid response received from <https://h.example/r>"),
              messages.end());
}

TEST(HTTPHeaderBlock, ReadsNameAndValueUpToTheEmptyLineAndLeavesTheBody) {
    const struct {
        std::string name;
        std::string bytes;
        // Names and values are expected nearly as received: "42 " keeps its trailing space and
        // "content-TYPE " the space before the colon. Just the white space in front of a value
        // goes, and a CR inside a line becomes a space.
        Headers headers;
        // What follows the first CR LF CR LF stays unread, even if it contains another one, as in
        // "rest". A block without that end is consumed completely.
        std::string left;
    } cases[] = {
        {"value trimmed in front only", "Content-Length:   42 \r\nX-Empty:\r\n\r\nbody",
         {{"Content-Length", "42 "}, {"X-Empty", ""}}, "body"},
        {"first colon splits", "Location: http://h/x:1\r\nA:b:c\r\n\r\n", {{"Location", "http://h/x:1"}, {"A", "b:c"}}, ""},
        {"tab and more white space", "A:\t \x0b\x0cv\r\n\r\nrest\r\n\r\n", {{"A", "v"}}, "rest\r\n\r\n"},
        {"name kept as received", "content-TYPE : x\r\n\r\n", {{"content-TYPE ", "x"}}, ""},
        // A line without ":" names no header and is skipped.
        {"line without colon", "A: 1\r\ngarbage line\r\nB: 2\r\n\r\n", {{"A", "1"}, {"B", "2"}}, ""},
        // A line may end in a bare LF and keeps all its characters; an
        // empty bare-LF line does not end the block, which ends where
        // CR LF CR LF ends it, as the reception reads it.
        {"bare LF ends a line", "A: 1\nB: 2\r\n\r\nbody", {{"A", "1"}, {"B", "2"}}, "body"},
        {"bare LF empty line skipped", "A: 1\r\n\nB: 2\r\n\r\nbody", {{"A", "1"}, {"B", "2"}}, "body"},
        {"CR LF after a bare LF line skipped", "A: 1\n\r\nB: 2\r\n\r\nbody", {{"A", "1"}, {"B", "2"}}, "body"},
        {"block without its end", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
        // A bare CR would carry a line of its own on into a request.
        {"bare CR inside a line",
         "Location: /a\rGET /b HTTP/1.1\r\nSet-Cookie: k=v\rX-Injected: yes\r\nA\rB: 1\r\n\r\n",
         {{"Location", "/a GET /b HTTP/1.1"}, {"Set-Cookie", "k=v X-Injected: yes"}, {"A B", "1"}},
         ""},
    };
    for (const auto& c : cases) {
        auto data = receiving(c.bytes);
        data->ParseHeaders();
        EXPECT_EQ(headersOf(*data), c.headers) << c.name;
        EXPECT_EQ(unread(*data), c.left) << c.name;
    }
}

TEST(HTTPHeaderBlock, LookupsIgnoreCaseAndSetCookieStaysOutOfTheLog) {
    testsupport::LogCapture capture;
    auto data = receiving(
        "Content-Length: 5\r\nSet-Cookie: a=secret1\r\nset-cookie: b=secret2\r\nX-Multi: 1\r\nX-Multi: 2\r\n\r\n");
    data->ParseHeaders();
    capture.stop();

    const HTTPHeaderList& headers = data->GetHeaders();
    // Repeated names are kept as separate entries, so five lines give five headers.
    EXPECT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers.GetHeader("content-length"), "5");
    // A lookup of a single value returns the first of several; GetHeaders returns them all in the
    // order received.
    EXPECT_EQ(headers.GetHeader("SET-COOKIE"), "a=secret1");
    EXPECT_EQ(headers.GetHeaders("Set-Cookie"), (std::vector<std::string>{"a=secret1", "b=secret2"}));
    EXPECT_EQ(headers.GetHeaders("x-multi"), (std::vector<std::string>{"1", "2"}));
    // An absent name gives an empty string, which looks the same as a header with an empty value.
    EXPECT_EQ(headers.GetHeader("Absent"), "");
    EXPECT_TRUE(headers.GetHeaders("Absent").empty());

    const auto messages = capture.sink().messages();
    // The whole message has to match, including the space before the first header. The two cookies
    // are missing from it while the repeated X-Multi stays.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "HTTP response headers:\n Content-Length: 5\nX-Multi: 1\nX-Multi: 2\n"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "HTTP 'Set-Cookie' response headers omitted from log."),
              messages.end());
    for (const auto& message : messages) {
        // Both cookie values contain this word, so one search covers them both in every message.
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace network
