/*
 * Plays scripted answers, many of them malformed, split, oversized or cut short, to an
 * AsyncHTTPConnection and checks what the callback receives. Most tests are tables of AnswerCase
 * rows that check() runs one by one, with a new peer and a new connection for each row, so nothing
 * carries over between rows. In the tables, status 0 goes with a refused status line and 5 with a
 * failure after it; both come without a response object. The log tests instead capture the log
 * around an exchange and read it once the capture is stopped.
 */
#include "HTTPConnectionFixture.h"

#include "support/GzipText.h"
#include "support/HexText.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <optional>

namespace network {
namespace {

// Ends after the status line, so the header block is still open. A row appends its headers and the
// blank line, or just "\r\n" for an answer without headers, whose body then runs until the
// connection closes.
const std::string kOK = "HTTP/1.1 200 OK\r\n";
// Must stay below kOK: globals of one file are initialised in the order of their definition. The
// blank line is included, so a row goes on with a chunk size line.
const std::string kChunked = kOK + "Transfer-Encoding: chunked\r\n\r\n";
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// What the peer's "send:N" sends.
std::string pattern(std::size_t count) {
    // Grows in whole tens and is then cut: a count of 25 builds 30 digits and keeps 25, and 0
    // gives an empty string.
    std::string digits;
    while (digits.size() < count) {
        digits += "0123456789";
    }
    return digits.substr(0, count);
}

// The rows fill this by position, so a new field belongs at the end, with a default. A row that
// needs a late field has to spell out those before it, as the rows with a limit do for closedAfter
// and method.
struct AnswerCase {
    const char* name;
    // What the peer does on the connection after reading the request.
    std::vector<std::string> steps;
    int status;
    std::string body;
    // For a delivered answer: whether the connection is closed before it.
    bool closedAfter = false;
    std::string method = "";
    std::optional<std::uint64_t> maxBody = std::nullopt;
};

class HostileAnswers : public HTTPConnectionTest {
protected:
    // Puts "request" before the steps of the case, so the answer goes out after the request was
    // read. The presence of tls decides both how the peer is set up and the URL's scheme, which
    // have to agree. fetch() polls on after the first callback, so the count of 1 also rules out a
    // second call.
    void check(const AnswerCase& c, const std::optional<testsupport::StreamPeer::Tls>& tls = std::nullopt) {
        std::vector<std::string> steps{"request"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        testsupport::StreamPeer peer(steps, tls);
        auto connection = owned();
        if (c.maxBody) {
            connection->SetMaxBodySize(*c.maxBody);
        }
        const Outcome outcome = fetch(*connection, local(peer, "/", tls ? "https" : "http"), request(c.method));
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
        // A status from 100 up is one the server sent and comes with its response; a lower one is
        // the connection's own and comes with null.
        EXPECT_EQ(outcome.response != nullptr, c.status >= 100) << c.name;
        if (c.status >= 100) {
            // Checked for delivered answers only; in a failed row closedAfter has no effect. The
            // socket is expected gone when the body ran until the close, when bytes followed the
            // declared length, or when both framings were given. Otherwise it stays, even though
            // owned() leaves keep-alive off.
            EXPECT_EQ(connection->HasSocket(), !c.closedAfter) << c.name;
        }
    }
};

TEST_F(HostileAnswers, EachEndsWithItsStatusAndBodyAndOneCallback) {
    // Left without a line end: the 70000 bytes sent next continue the value of X-Big and pass
    // 65536 with no line feed in sight. The limit therefore has to act on an unfinished line.
    const std::string bigHeader = "text:" + kOK + "X-Big: ";
    // Chunk sizes are hexadecimal: 1a is the 26 letters of kAlphabet, 3c is 60, 186a0 is 100000,
    // and seventeen digits no longer fit in 64 bits. The sleeps push the pieces into separate
    // reads, so parsing has to resume in mid-line or mid-chunk. The 204, 304 and HEAD rows
    // announce 5 bytes that never come; waiting for them would run into the time limit of fetch().
    // With both framings given, chunked wins: "hello", not its first 3 bytes. In the chunked row
    // with a limit, each chunk of 60 is below 100 and the sum of 120 is not.
    const AnswerCase cases[] = {
        {"invalid status line", {"text:HTTX/1.1 200 OK\r\n\r\n", "waitclose"}, 0, ""},
        {"headers split across reads",
         {"text:HTTP/1.1 200 OK\r\nContent-Le", "sleep:30", "text:ngth: 5\r\n\r\nhe", "sleep:30", "text:llo",
          "waitclose"},
         200,
         "hello"},
        {"status line cut before its line feed, empty header block later",
         {"text:HTTP/1.1 204 No Content\r", "sleep:30", "text:\n", "sleep:30", "text:\r\n", "waitclose"},
         204,
         ""},
        {"short Content-Length", {"text:" + kOK + "Content-Length: 10\r\n\r\n1234567", "close"}, 5, ""},
        {"chunk size 1a with the headers, last chunk later",
         {"text:" + kChunked + "1a\r\n" + kAlphabet + "\r\n", "sleep:30", "text:0\r\n\r\n", "waitclose"},
         200,
         kAlphabet},
        {"chunk size A;x=y", {"text:" + kChunked + "A;x=y\r\n0123456789\r\n0\r\n\r\n", "waitclose"}, 200, "0123456789"},
        {"chunk size line and data in pieces",
         {"text:" + kChunked + "1", "sleep:30", "text:a\r\nabcdefghijklm", "sleep:30", "text:nopqrstuvwxyz\r",
          "sleep:30", "text:\n0\r\n", "sleep:30", "text:\r\n", "waitclose"},
         200,
         kAlphabet},
        {"a chunk larger than the receive buffer",
         {"text:" + kChunked + "186a0\r\n", "send:100000", "text:\r\n0\r\n\r\n", "waitclose"},
         200,
         pattern(100000)},
        {"a fixed-size body larger than the receive buffer",
         {"text:" + kOK + "Content-Length: 100000\r\n\r\n", "send:100000", "waitclose"},
         200,
         pattern(100000)},
        {"peer closing mid-chunk", {"text:" + kChunked + "1a\r\nabc", "close"}, 5, ""},
        {"peer closing before the last chunk", {"text:" + kChunked + "3\r\nabc\r\n", "close"}, 5, ""},
        {"chunk size without digits", {"text:" + kChunked + "zz\r\nabc\r\n0\r\n\r\n", "waitclose"}, 5, ""},
        {"chunk size past 64 bits", {"text:" + kChunked + "11111111111111111\r\n", "waitclose"}, 5, ""},
        {"trailers after the last chunk", {"text:" + kChunked + "2\r\nok\r\n0\r\nX-Check: 1\r\n\r\n", "waitclose"},
         200,
         "ok"},
        {"both Content-Length and chunked",
         {"text:" + kOK + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
          "waitclose"},
         200,
         "hello",
         true},
        {"304 with Content-Length", {"text:HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", "waitclose"}, 304,
         ""},
        {"204 with Content-Length", {"text:HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", "waitclose"}, 204,
         ""},
        {"HEAD answered with Content-Length", {"text:" + kOK + "Content-Length: 5\r\n\r\n", "waitclose"}, 200, "",
         false, "HEAD"},
        {"100 Continue first",
         {"text:HTTP/1.1 100 Continue\r\n\r\n" + kOK + "Content-Length: 2\r\n\r\nok", "waitclose"},
         200,
         "ok"},
        {"interim answers with headers, in pieces",
         {"text:HTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n", "sleep:30", "text:HTTP/1.1 100 Continue\r\n\r\n",
          "sleep:30", "text:" + kOK + "Content-Length: 2\r\n\r\nok", "waitclose"},
         200,
         "ok"},
        {"letters as Content-Length", {"text:" + kOK + "Content-Length: abc\r\n\r\nbody", "waitclose"}, 5, ""},
        {"negative Content-Length", {"text:" + kOK + "Content-Length: -1\r\n\r\nbody", "waitclose"}, 5, ""},
        {"two different Content-Lengths",
         {"text:" + kOK + "Content-Length: 2\r\nContent-Length: 4\r\n\r\nbody", "waitclose"},
         5,
         ""},
        {"more bytes than Content-Length", {"text:" + kOK + "Content-Length: 2\r\n\r\nokEXTRA", "waitclose"}, 200,
         "ok", true},
        {"header block over 64 KiB", {bigHeader, "send:70000", "waitclose"}, 5, ""},
        {"status line over 64 KiB", {"send:70000", "waitclose"}, 0, ""},
        {"close-delimited body in segments",
         {"text:" + kOK + "\r\n", "send:40", "sleep:30", "send:60", "close"},
         200,
         pattern(40) + pattern(60),
         true},
        {"no header at all, body until the close", {"text:HTTP/1.0 200 OK\r\n\r\nhello", "close"}, 200, "hello",
         true},
        {"close right after the headers", {"text:HTTP/1.0 200 OK\r\n\r\n", "close"}, 200, "", true},
        {"close-delimited body reset by the peer", {"text:" + kOK + "\r\npartial", "sleep:30", "reset"}, 5, ""},
        {"fixed-size body past the limit", {"text:" + kOK + "Content-Length: 101\r\n\r\n", "waitclose"}, 5, "",
         false, "", 100},
        {"chunked body past the limit",
         {"text:" + kChunked + "3c\r\n", "send:60", "text:\r\n3c\r\n", "send:60", "text:\r\n0\r\n\r\n", "waitclose"},
         5,
         "",
         false,
         "",
         100},
        {"close-delimited body past the limit", {"text:" + kOK + "\r\n", "send:150", "waitclose"}, 5, "", false, "",
         100},
        {"close-delimited body exactly at the limit", {"text:" + kOK + "\r\n", "send:100", "close"}, 200,
         pattern(100), true, "", 100},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// A large body is read straight into the response in blocks (a close-
// delimited one in blocks that double up to 1 MiB, so 1 MiB is a block's
// end): its end may fall on a block's end, just past one, or, for its first
// bytes, come with the head.
TEST_F(HostileAnswers, LargeBodiesEndWhereTheirFramingSays) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string untilClose = "text:" + kOK + "\r\n";
    // Announces 1048577 bytes. "ab" with the head plus kMiB - 1 sent later makes exactly that,
    // while the row that sends kMiB alone stops one byte short and has to fail.
    const std::string fixedLength = "text:" + kOK + "Content-Length: " + std::to_string(kMiB + 1) + "\r\n\r\n";
    // The sizes are chosen around the block end: "head" and kMiB - 3 more bytes make kMiB + 1. The
    // two rows with a limit differ by a single byte, since a body as long as the limit is still
    // delivered.
    const AnswerCase cases[] = {
        {"close-delimited, ending where a block ends",
         {untilClose, "send:" + std::to_string(kMiB), "close"},
         200,
         pattern(kMiB),
         true},
        {"close-delimited, first bytes with the head, one byte past a block's end",
         {untilClose + "head", "send:" + std::to_string(kMiB - 3), "close"},
         200,
         "head" + pattern(kMiB - 3),
         true},
        {"close-delimited, a limit at a block's end reached",
         {untilClose, "send:" + std::to_string(kMiB), "close"},
         200,
         pattern(kMiB),
         true,
         "",
         kMiB},
        {"close-delimited, a limit at a block's end passed by a byte",
         {untilClose, "send:" + std::to_string(kMiB + 1), "waitclose"},
         5,
         "",
         false,
         "",
         kMiB},
        {"fixed-size, first bytes with the head, one byte past 1 MiB",
         {fixedLength + "ab", "send:" + std::to_string(kMiB - 1), "waitclose"},
         200,
         "ab" + pattern(kMiB - 1)},
        {"fixed-size, cut short past 1 MiB",
         {fixedLength, "send:" + std::to_string(kMiB), "close"},
         5,
         ""},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// A gzip body is the answer only when its stream reaches its end and the
// trailer's CRC and length match what it held.
TEST_F(HostileAnswers, AGzipBodyMustDecodeWhole) {
    const std::string text = "the body as the server meant it, " + kAlphabet;
    const std::string gzip = testsupport::gzipOf(text);
    std::string badCrc = gzip;
    // A gzip stream ends in eight bytes, the CRC and then the length, four each with the lowest
    // byte first. This flips a bit in the first CRC byte and leaves the data intact.
    badCrc[gzip.size() - 8] = static_cast<char>(badCrc[gzip.size() - 8] ^ 0x01);
    std::string badLength = gzip;
    // The last byte is the highest of the length field, so the flipped bit makes the trailer claim
    // 16777216 bytes more than the text has.
    badLength[gzip.size() - 1] = static_cast<char>(badLength[gzip.size() - 1] ^ 0x01);
    const auto answer = [](const std::string& body) {
        // Content-Length counts the bytes really sent, even for a cut stream. The HTTP framing is
        // thus complete in each row, and a failure can come from the decoding alone. The body
        // travels as hex because compressed data may hold arbitrary bytes.
        return std::vector<std::string>{"text:" + kOK + "Content-Encoding: gzip\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n",
                                        "hex:" + testsupport::hexOf(body), "waitclose"};
    };
    const AnswerCase cases[] = {
        {"whole", answer(gzip), 200, text},
        {"CRC wrong", answer(badCrc), 5, ""},
        {"length wrong", answer(badLength), 5, ""},
        {"cut before the trailer", answer(gzip.substr(0, gzip.size() - 8)), 5, ""},
        {"cut in the data", answer(gzip.substr(0, gzip.size() / 2)), 5, ""},
        {"no gzip at all", answer("plain text"), 5, ""},
        {"empty (nothing to decode)", answer(""), 200, ""},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// What the server sends reaches the log only with its control characters
// shown, so an escape sequence cannot drive the terminal of whoever reads
// the log, nor a line end forge a record.
TEST_F(HostileAnswers, ServerTextReachesTheLogDefused) {
    // Sets the title of a terminal and then clears its screen. It holds both control characters
    // looked for below, ESC and BEL.
    const std::string escape = "\x1b]0;owned\x07\x1b[2J";
    // The text sits in a header value and in Content-Length in the first answer, and in the reason
    // phrase in the second, since these may be logged from different places.
    const std::vector<std::string> answers[] = {
        {"hex:" + testsupport::hexOf(kOK + "X-Note: " + escape + "\r\nContent-Length: 2" + escape + "\r\n\r\nok"),
         "waitclose"},
        {"hex:" + testsupport::hexOf("HTTP/1.1 200 " + escape + "\r\nContent-Length: 2\r\n\r\nok"), "waitclose"},
    };
    for (const auto& answer : answers) {
        testsupport::LogCapture capture(common::ILogger::Level::Trace);
        std::vector<std::string> steps{"request"};
        steps.insert(steps.end(), answer.begin(), answer.end());
        testsupport::StreamPeer peer(steps);
        auto connection = owned();
        // The outcome is ignored, as the first answer has an unusable Content-Length and just the
        // log matters here; fetch() still expects the callback to run.
        fetch(*connection, local(peer));
        capture.stop();
        // Without this the test would also pass if the text were not logged at all. In caret form
        // ESC is ^[ and BEL is ^G, so one message has to hold the whole sequence in that spelling.
        bool shown = false;
        for (const std::string& message : capture.sink().messages()) {
            EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
            EXPECT_EQ(message.find('\x07'), std::string::npos) << message;
            shown = shown || message.find("^[]0;owned^G^[[2J") != std::string::npos;
        }
        EXPECT_TRUE(shown);
    }
}

TEST_F(HostileAnswers, OverTLS) {
    // Without the close-notify a close-delimited body may have been cut off
    // by anyone on the way.
    check({"with close-notify", {"text:" + kOK + "\r\nall of it", "close"}, 200, "all of it", true}, tls());
    // The same bytes arrive as in the case before, yet none are delivered: the ending alone
    // decides.
    check({"without close-notify", {"text:" + kOK + "\r\nall of it", "abort"}, 5, ""}, tls());
    // A connection given up is not held open waiting for the close-notify
    // of a server that has stopped answering.
    check({"invalid status line, then silence", {"text:HTTX/1.1 200 OK\r\n\r\n", "silent"}, 0, ""}, tls());
}

TEST_F(HostileAnswers, AFailedCloseDelimitedReadEndsThroughTheFailureExit) {
    // The exit aborts the owned socket before the callback: the connection
    // does not go on with a socket that a reset has broken.
    testsupport::LogCapture capture(common::ILogger::Level::Debug);
    check({"reset", {"text:" + kOK + "\r\npartial", "sleep:30", "reset"}, 5, ""});
    capture.stop();
    // The status and body would look the same without the abort, so the log is what shows it.
    // Exactly one record also rules out a second abort of the same socket.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Debug, "AsyncAbort"), 1u);
}

}  // namespace
}  // namespace network
