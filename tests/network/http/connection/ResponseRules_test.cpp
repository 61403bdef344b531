/*
 * Pins four decisions about a received HTTP response: how its body ends, whether the connection
 * closes, whether a redirect is followed, and which received lines reach the log dump. The first
 * three are tables of cases run without a socket, so a new rule is a new row, and the row's name
 * is printed when its check fails. The last fills a stream buffer in memory and compares the
 * finished log line. The tests share no state.
 */
#include "network/http/connection/HTTPCloseStrategy.h"
#include "network/http/connection/ReceivedDataLog.h"
#include "network/http/connection/RedirectRule.h"
#include "network/http/connection/ResponseBodyPlan.h"
#include "network/http/StreamBufText.h"

#include "common/util/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network {
namespace {

// Adds the pairs one by one in table order, so a repeated name reaches the rule as two headers and
// is not merged here.
HTTPHeaderList headersOf(const std::vector<HTTPHeaderList::Header>& headers) {
    HTTPHeaderList list;
    for (const auto& header : headers) {
        list.Add(header.first, header.second);
    }
    return list;
}

// Status and request kind come before the headers: 204, 304, 102 and HEAD have no body whatever
// Content-Length says, while 101 and an accepted CONNECT hand the connection over. After that a
// final chunked coding beats a length, and a response with neither runs until the close. A refused
// CONNECT without a length is the exception: it is planned without a body.
TEST(ResponseBodyPlan, ChoosesHowTheBodyEnds) {
    using Mode = ResponseBodyPlan::Mode;
    const struct {
        const char* name;
        std::uint32_t status;
        std::vector<HTTPHeaderList::Header> headers;
        bool connect;
        bool head;
        Mode mode;
        // Zero unless the mode is FixedSize. The largest length is 2^64 - 1, and one more gives
        // BadLength. Equal repeats collapse, so "5, 5" plus "5" is 5, while 5 and 6 conflict.
        std::uint64_t length;
        // True when the close marks the end of the body, and also when a chunked response carried
        // a length as well.
        bool closeAfter;
    } cases[] = {
        {"length", 200, {{"Content-Length", " 42 "}}, false, false, Mode::FixedSize, 42, false},
        {"length with plus", 200, {{"Content-Length", "+7"}}, false, false, Mode::FixedSize, 7, false},
        {"repeated equal lengths", 200, {{"Content-Length", "5, 5"}, {"content-length", "5"}}, false, false,
         Mode::FixedSize, 5, false},
        {"largest length", 200, {{"Content-Length", "18446744073709551615"}}, false, false, Mode::FixedSize,
         18446744073709551615ull, false},
        {"letters", 200, {{"Content-Length", "abc"}}, false, false, Mode::BadLength, 0, false},
        {"negative", 200, {{"Content-Length", "-1"}}, false, false, Mode::BadLength, 0, false},
        {"past 64 bits", 200, {{"Content-Length", "18446744073709551616"}}, false, false, Mode::BadLength, 0, false},
        {"lengths that differ", 200, {{"Content-Length", "5"}, {"Content-Length", "6"}}, false, false,
         Mode::BadLength, 0, false},
        {"number and junk", 200, {{"Content-Length", "5 x"}}, false, false, Mode::BadLength, 0, false},
        {"chunked in capitals", 200, {{"Transfer-Encoding", "CHUNKED"}}, false, false, Mode::Chunked, 0, false},
        {"chunked last coding", 200, {{"Transfer-Encoding", "gzip, chunked"}}, false, false, Mode::Chunked, 0, false},
        {"chunked wins over a length", 200, {{"Content-Length", "3"}, {"Transfer-Encoding", "chunked"}}, false, false,
         Mode::Chunked, 0, true},
        {"chunked not last", 200, {{"Transfer-Encoding", "chunked, gzip"}}, false, false, Mode::UntilClose, 0, true},
        {"neither", 200, {}, false, false, Mode::UntilClose, 0, true},
        {"304 with a length", 304, {{"Content-Length", "5"}}, false, false, Mode::None, 0, false},
        {"204 chunked", 204, {{"Transfer-Encoding", "chunked"}}, false, false, Mode::None, 0, false},
        {"1xx", 102, {{"Content-Length", "5"}}, false, false, Mode::None, 0, false},
        {"HEAD with a length", 200, {{"Content-Length", "5"}}, false, true, Mode::None, 0, false},
        {"101", 101, {{"Content-Length", "5"}}, false, false, Mode::HandOver, 0, false},
        {"CONNECT established", 200, {{"Content-Length", "5"}}, true, false, Mode::HandOver, 0, false},
        {"CONNECT refused with a body", 407, {{"Content-Length", "5"}}, true, false, Mode::FixedSize, 5, false},
        {"CONNECT refused without a length", 403, {}, true, false, Mode::None, 0, false},
    };
    for (const auto& c : cases) {
        const ResponseBodyPlan plan = PlanResponseBody(c.status, headersOf(c.headers), c.connect, c.head);
        EXPECT_EQ(plan.mode, c.mode) << c.name;
        EXPECT_EQ(plan.length, c.length) << c.name;
        EXPECT_EQ(plan.closeAfter, c.closeAfter) << c.name;
    }
}

// The header value is matched whole and without regard to case. HTTP/1.0 closes unless told
// Keep-Alive, and HTTP/1.1 stays open unless told close. An established CONNECT stays open even on
// 1.0 with close, because the connection now carries the tunnel.
TEST(HTTPCloseStrategy, ClosesWhenTheAnswerSaysSo) {
    const struct {
        const char* name;
        bool connect;
        HTTPVersion version;
        int status;
        std::vector<HTTPHeaderList::Header> headers;
        bool close;
    } cases[] = {
        {"1.1 plain", false, HTTPVersion::HTTP_1_1, 200, {}, false},
        {"1.1 close", false, HTTPVersion::HTTP_1_1, 200, {{"Connection", "Close"}}, true},
        {"1.1 proxy close", false, HTTPVersion::HTTP_1_1, 200, {{"Proxy-Connection", "close"}}, true},
        {"1.1 close among tokens", false, HTTPVersion::HTTP_1_1, 200, {{"Connection", "close, TE"}}, false},
        {"1.0 plain", false, HTTPVersion::HTTP_1_0, 200, {}, true},
        {"1.0 keep-alive", false, HTTPVersion::HTTP_1_0, 200, {{"Connection", "Keep-Alive"}}, false},
        {"unknown version", false, HTTPVersion::Unrecognised, 200, {{"Connection", "close"}}, false},
        {"CONNECT established", true, HTTPVersion::HTTP_1_0, 200, {{"Connection", "close"}}, false},
        {"CONNECT refused", true, HTTPVersion::HTTP_1_1, 407, {{"Proxy-Connection", "close"}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTTPCloseStrategy()(c.connect, c.version, c.status, headersOf(c.headers)), c.close) << c.name;
    }
}

TEST(DecideRedirect, FollowsOnlyRedirectsItCanTrust) {
    URL current;
    // The cases resolve against this URL, so the test stops if it does not parse. Its port and
    // directory show what a relative Location inherits.
    ASSERT_TRUE(ParseURL("https://h.example:8443/dir/page?x=1", current));
    const struct {
        const char* name;
        int status;
        std::string location;
        // Redirects still allowed: 1 is enough to follow, 0 is not.
        std::uint32_t budget;
        bool follow;
        // The relative next?a=1 replaces page?x=1 and keeps host and port, whereas
        // //other.example/t keeps just the scheme and gets port 443. The port is written out and
        // the host is in lower case.
        std::string target;
    } cases[] = {
        {"302 relative", 302, "next?a=1", 5, true, "https://h.example:8443/dir/next?a=1"},
        {"301 absolute", 301, "https://Other.Example/p", 1, true, "https://other.example:443/p"},
        {"303", 303, "/see", 5, true, "https://h.example:8443/see"},
        {"307", 307, "//other.example/t", 5, true, "https://other.example:443/t"},
        {"308 is delivered", 308, "/p", 5, false, ""},
        {"300 is delivered", 300, "/p", 5, false, ""},
        {"304 is delivered", 304, "/p", 5, false, ""},
        {"budget spent", 302, "/p", 0, false, ""},
        {"no Location", 302, "", 5, false, ""},
        {"user information", 302, "https://u@other.example/", 5, false, ""},
        {"https to http", 302, "http://h.example/p", 5, false, ""},
        {"unknown scheme", 302, "ftp://h.example/p", 5, false, ""},
    };
    for (const auto& c : cases) {
        const RedirectDecision decision = DecideRedirect(c.status, c.location, current, c.budget);
        EXPECT_EQ(decision.follow, c.follow) << c.name;
        if (c.follow) {
            EXPECT_EQ(decision.target.ToURLString(), c.target) << c.name;
        }
    }
}

// A credential line is dropped whole, header or JSON alike, and the remaining lines are joined
// before they become hex. The last line is kept although it has no CRLF.
TEST(ReceivedDataLogLine, LeavesCredentialLinesOutOfTheDump) {
    boost::asio::streambuf buffer;
    testsupport::appendText(buffer,
                            "Server: x\r\nSet-Cookie: sid=s1\r\nAuthorization: Basic s2\r\nX-Auth-Token: s3\r\n"
                            "{\"token\": \"s4\"}\r\nContent-Length: 9\r\nlast");
    const std::string line = ReceivedDataLogLine(buffer);
    EXPECT_EQ(line, "Data received: " + conversion::StringToHex(std::string("Server: x\r\nContent-Length: 9\r\nlast"),
                                                                false));
    // Building the line also empties the buffer, so the same bytes cannot be read from it
    // afterwards.
    EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace network
