// The web-socket client against the scripted stream peer
// (tests/peers/stream_peer.py), which shows every frame byte for byte and
// sends whatever frames a test scripts.
#include "WebSocketFixture.h"

#include "support/HexText.h"
#include "network/websocket/WebSocketFrame.h"
#include "support/LoopbackPort.h"

#include <boost/algorithm/string/split.hpp>

#include <set>
#include <unistd.h>

namespace network {
namespace {

using testsupport::hexOf;

// Turns the peer's report lines into values a test can compare. The helpers share one stream of
// lines and consume it, so a test must ask for reports in the order in which the peer writes them.
class AgainstRawPeer : public WebSocketTest {
protected:
    // A frame as the peer's "wsread" shows it.
    struct Frame {
        std::string head;
        std::string key;
        std::size_t length = 0;
        std::string payload;
    };

    static std::string url(const testsupport::StreamPeer& peer, const std::string& path = "/") {
        return "ws://127.0.0.1:" + std::to_string(peer.port()) + path;
    }

    // Returns the rest of the first line that starts with the prefix, or nothing once the peer has
    // no more lines. Lines passed over on the way are dropped and can't be asked for later.
    static std::optional<std::string> next(testsupport::StreamPeer& peer, const std::string& prefix) {
        for (;;) {
            auto line = peer.readLine();
            if (!line) {
                return std::nullopt;
            }
            // Searching backwards from position 0 can match only at the start of the line, so a
            // prefix found further inside doesn't count.
            if (line->rfind(prefix, 0) == 0) {
                return line->substr(prefix.size());
            }
        }
    }

    // Gives nothing for three different outcomes: no more lines, a "NONE" report, or a line that
    // doesn't have exactly four words. Tests therefore check the result before they use the frame.
    static std::optional<Frame> nextFrame(testsupport::StreamPeer& peer) {
        const auto line = next(peer, "FRAME ");
        if (!line || *line == "NONE") {
            return std::nullopt;
        }
        std::vector<std::string> words;
        // Neighbouring spaces aren't merged, so a line that ends in a space after the length still
        // gives a fourth, empty word for a frame without payload.
        boost::algorithm::split(words, *line, [](char c) { return c == ' '; });
        if (words.size() != 4) {
            return std::nullopt;
        }
        return Frame{words[0], words[1], std::stoul(words[2]), words[3]};
    }

    // The header lines of the peer's "REQUEST" report.
    static std::vector<std::string> requestLines(testsupport::StreamPeer& peer) {
        const auto line = next(peer, "REQUEST ");
        std::vector<std::string> lines;
        if (line) {
            boost::algorithm::split(lines, *line, [](char c) { return c == '|'; });
            for (auto& item : lines) {
                // At most one space is cut from each end, the padding around the "|"; further
                // spaces belong to the header line and stay visible to the comparison.
                item = item.substr(item.front() == ' ' ? 1 : 0);
                item = item.substr(0, item.size() - (item.back() == ' ' ? 1 : 0));
            }
        }
        return lines;
    }
};

TEST_F(AgainstRawPeer, EchoesEachLengthClassInOneMaskedFrameOfExactSize) {
    struct Case {
        std::size_t size;
        std::string head;
    };
    // The sizes sit on both sides of each change of length form: up to 125 the length fits the
    // second byte, up to 65535 it takes two more bytes, beyond that eight. In "82fe007e", 82 is a
    // final binary frame, fe is the mask bit 0x80 plus the marker 126, and 007e is the length 126.
    const std::vector<Case> cases = {{0, "8280"},
                                     {125, "82fd"},
                                     {126, "82fe007e"},
                                     {65535, "82feffff"},
                                     {65536, "82ff0000000000010000"},
                                     {1 << 20, "82ff0000000000100000"}};
    // One echo step for each case, then a single read for the close frame that the client sends at
    // the end.
    std::vector<std::string> steps{"wsaccept"};
    steps.insert(steps.end(), cases.size(), "wsecho");
    steps.insert(steps.end(), {"wsread", "waitclose"});
    testsupport::StreamPeer peer(steps);
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);

    std::set<std::string> keys;
    for (const Case& c : cases) {
        const std::string payload = pattern(c.size);
        EXPECT_EQ(send(*webSocket, payload), ITCPSocket::Success);
        const Received echo = receive(*webSocket);
        EXPECT_EQ(echo.code, ITCPSocket::Success);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both payloads on failure, up
        // to a megabyte each.
        EXPECT_TRUE(echo.payload == payload) << c.size;

        const auto frame = nextFrame(peer);
        ASSERT_TRUE(frame) << c.size;
        EXPECT_EQ(frame->head, c.head) << c.size;
        EXPECT_EQ(frame->length, c.size);
        EXPECT_TRUE(frame->payload == hexOf(payload)) << c.size;
        // The head is hexadecimal, two digits to a byte, and leaves out the four bytes of the
        // masking key. For 126 bytes of payload that makes 8 / 2 + 4 = 8.
        EXPECT_EQ(frame->head.size() / 2 + 4, websocketframe::ClientHeaderSize(c.size));
        // A set drops repeats, so a key used twice would leave fewer than the seven entries
        // expected from six messages and one close frame.
        keys.insert(frame->key);
    }
    bool closeWritten = false;
    // The write completes while the event loop is polled, so the test waits for the callback
    // before it asks the peer for the frame.
    webSocket->Close([&] { closeWritten = true; });
    EXPECT_TRUE(poll([&] { return closeWritten; }));
    // The close frame: no status code.
    const auto close = nextFrame(peer);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->head, "8880");
    keys.insert(close->key);
    // Every frame has its own masking key.
    EXPECT_EQ(keys.size(), cases.size() + 1);
}

TEST_F(AgainstRawPeer, UpgradeRequestCarriesTheProtocolHeadersThenTheCallersInNameOrder) {
    testsupport::StreamPeer peer({"wsaccept", "waitclose"});
    auto webSocket = makeWebSocket();
    // The headers are handed over with "X-Token" first, so finding "Origin" ahead of it in the
    // request shows that the order comes from the names and not from the caller.
    const Connected connected =
        connect(*webSocket, url(peer, "/chat?room=1"), {{"X-Token", "t"}, {"Origin", "https://example.test"}});
    EXPECT_EQ(connected.status, 101);
    ASSERT_TRUE(connected.response);
    EXPECT_EQ(connected.response->GetHeader("Upgrade"), "websocket");

    const auto lines = requestLines(peer);
    // Asserted rather than expected, because the lines below index up to 10 and would read past
    // the end of a shorter report.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "GET /chat?room=1 HTTP/1.1");
    EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(lines[2], "Accept: */*");
    const std::vector<std::string> expected = {"Cache-Control: no-cache", "Pragma: no-cache", "Upgrade: websocket",
                                               "Connection: upgrade"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 7), expected);
    // The key is new for each connection, so only the header's name can be compared.
    EXPECT_EQ(lines[7].rfind("Sec-WebSocket-Key: ", 0), 0u);
    EXPECT_EQ(lines[8], "Sec-WebSocket-Version: 13");
    EXPECT_EQ(lines[9], "Origin: https://example.test");
    EXPECT_EQ(lines[10], "X-Token: t");
}

TEST_F(AgainstRawPeer, AcceptsOnlyTheExactAcceptValue) {
    struct Case {
        std::vector<std::string> script;
        int status;
    };
    // A server's own refusal keeps its status, here 403, while an upgrade answer whose accept
    // value is missing or differs is reported as 400. Base64 is case-sensitive, so a value with
    // its letters' case swapped is a different value.
    const std::vector<Case> cases = {
        {{"wsaccept:ok"}, 101},
        // Neither Upgrade nor Connection is examined.
        {{"wsaccept:bare"}, 101},
        {{"wsaccept:swapcase"}, 400},
        {{"wsaccept:missing"}, 400},
        {{"request", "text:HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\ndenied"}, 403},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = c.script;
        steps.push_back("waitclose");
        testsupport::StreamPeer peer(steps);
        auto webSocket = makeWebSocket();
        const Connected connected = connect(*webSocket, url(peer));
        // The callback must run once even when the handshake is refused; a second report on
        // closing would be counted here.
        EXPECT_EQ(connected.calls, 1) << c.script[0];
        EXPECT_EQ(connected.status, c.status) << c.script[0];
        // The answer comes with every outcome past the upgrade request.
        EXPECT_TRUE(connected.response) << c.script[0];
    }
}

TEST_F(AgainstRawPeer, ConnectFailureReportsStatus3) {
    std::uint16_t port = 0;
    // The port stays bound until the attempt is over, so that no other process can take it
    // meanwhile and answer the connection.
    const int bound = testsupport::bindLoopback(port, false);
    auto webSocket = makeWebSocket();
    const Connected connected = connect(*webSocket, "ws://127.0.0.1:" + std::to_string(port) + "/");
    ::close(bound);
    EXPECT_EQ(connected.calls, 1);
    EXPECT_EQ(connected.status, 3);
    // No request got as far as a server, so there is no answer to hand over.
    EXPECT_FALSE(connected.response);
}

TEST_F(AgainstRawPeer, ReadsFramesThatCameWithTheUpgradeAnswerAnswersPingsAndDeliversEachFragment) {
    // Behind the answer: a ping "abc", a text fragment "he" and the first
    // half of a continuation "ll"; its other half and the last fragment come
    // later.
    testsupport::StreamPeer peer(
        {"wsaccept:ok:8903616263" "01026865" "00026c", "hex:6c", "hex:80016f", "wsread", "waitclose"});
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);

    // Fragments aren't joined into one message: each receive ends with a single fragment's bytes,
    // and "ll" comes out whole only after its second byte has arrived. The ping ahead of them uses
    // up no receive.
    for (const std::string expected : {"he", "ll", "o"}) {
        const Received received = receive(*webSocket);
        EXPECT_EQ(received.calls, 1);
        EXPECT_EQ(received.code, ITCPSocket::Success);
        EXPECT_EQ(received.payload, expected);
    }
    const auto pong = nextFrame(peer);
    ASSERT_TRUE(pong);
    // 8a is a final pong, and 83 is the mask bit plus the length 3; a pong carries the ping's
    // payload back.
    EXPECT_EQ(pong->head, "8a83");
    EXPECT_EQ(pong->payload, hexOf("abc"));
}

TEST_F(AgainstRawPeer, ServerCloseIsEchoedThenTheSocketClosed) {
    // A close frame of five bytes: the code 03e8, which is 1000, then "bye".
    testsupport::StreamPeer peer({"wsaccept", "hex:880503e8627965", "wsread", "waitclose"});
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);

    const Received received = receive(*webSocket);
    // A close by the server ends the receive with its own code, distinct from the ReadFailed that
    // a refused frame gives.
    EXPECT_EQ(received.code, ITCPSocket::ConnectionClosed);
    EXPECT_EQ(received.payload, "");
    const auto echo = nextFrame(peer);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->head, "8885");
    EXPECT_EQ(echo->payload, "03e8" + hexOf("bye"));
    EXPECT_EQ(next(peer, "CLIENT CLOSED "), "0");
}

// The codes a server may send are echoed with their reason: the low and
// high ends of each range.
TEST_F(AgainstRawPeer, AServerCloseWithAValidCodeIsEchoed) {
    // In decimal these are 1000, 1003, 1007, 1014, 3000 and 4999. The payload length is 4 in each
    // case: two bytes of code and the two of "ok".
    for (const std::string code : {"03e8", "03eb", "03ef", "03f6", "0bb8", "1387"}) {
        testsupport::StreamPeer peer({"wsaccept", "hex:8804" + code + "6f6b", "wsread", "waitclose"});
        auto webSocket = makeWebSocket();
        ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);
        EXPECT_EQ(receive(*webSocket).code, ITCPSocket::ConnectionClosed) << code;
        const auto echo = nextFrame(peer);
        ASSERT_TRUE(echo) << code;
        EXPECT_EQ(echo->payload, code + "6f6b");
    }
}

// Only the opening is bounded by the socket's time-out; once open, a
// receive waits for the next frame however long the server is quiet.
TEST_F(AgainstRawPeer, AnOpenConnectionWaitsForTheNextFrameLongerThanTheTimeout) {
    testsupport::StreamPeer peer({"wsaccept", "sleep:1500", "hex:81026869", "waitclose"});
    auto webSocket = makeWebSocket();
    // The server is quiet for 1500 ms, five times this limit, so a receive bounded by it would
    // fail before "hi" arrives.
    webSocket->Socket()->SetTimeout(std::chrono::milliseconds(300));
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);
    const Received received = receive(*webSocket);
    EXPECT_EQ(received.code, ITCPSocket::Success);
    EXPECT_EQ(received.payload, "hi");

    // The counterpart: this peer takes the request and never answers, so the same 300 ms must end
    // the opening. The five seconds below leave room for a slow machine and still catch a connect
    // that isn't bounded at all.
    testsupport::StreamPeer silent({"request", "silent"});
    auto unanswered = makeWebSocket();
    unanswered->Socket()->SetTimeout(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(*unanswered, url(silent)).status, HTTPStatusCode::TransferFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(AgainstRawPeer, CloseFirstThenTheServersCloseEndsTheReceive) {
    testsupport::StreamPeer peer({"wsaccept", "wsread", "hex:8800", "waitclose"});
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);
    // The receive is already waiting when Close is called, and it is the one that takes in the
    // server's close frame. Both callbacks have to run, in either order.
    auto pending = startReceive(*webSocket);
    bool closeWritten = false;
    webSocket->Close([&] { closeWritten = true; });
    EXPECT_TRUE(poll([&] { return closeWritten && pending->calls > 0; }));
    EXPECT_EQ(pending->code, ITCPSocket::ConnectionClosed);
    // The client does not answer a close it started.
    EXPECT_EQ(nextFrame(peer)->head, "8880");
    EXPECT_EQ(next(peer, "CLIENT CLOSED "), "0");
}

// Frames that arrive together are taken one by one: fragments with a ping
// and a pong between them, then a frame the client refuses, which fails the
// connection only once those before it are delivered.
TEST_F(AgainstRawPeer, FramesArrivingTogetherAreDeliveredOneByOneUpToARefusedOne) {
    // 200 bytes are 00c8 in the two-byte length form, so the run also mixes a longer header in
    // among the short ones.
    const std::string binary = pattern(200);
    testsupport::StreamPeer peer({"wsaccept", "sleep:100",
                                  "hex:01026865" "8a00" "890178" "00026c6c" "80016f" "827e00c8" + hexOf(binary) +
                                      "8300",
                                  "wsread", "wsread", "waitclose"});
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);
    // Everything is there before the first receive.
    pollFor(std::chrono::milliseconds(200));

    for (const std::string& expected : {std::string("he"), std::string("ll"), std::string("o"), binary}) {
        const Received received = receive(*webSocket);
        EXPECT_EQ(received.calls, 1);
        EXPECT_EQ(received.code, ITCPSocket::Success);
        EXPECT_TRUE(received.payload == expected) << expected.size();
    }
    // The fifth receive reaches "8300", whose opcode 3 is reserved. The failure belongs to this
    // receive alone; the four before it have already succeeded with their payloads.
    const Received refused = receive(*webSocket);
    EXPECT_EQ(refused.code, ITCPSocket::ReadFailed);
    // The pong for "x" (78) was due before the refused frame was reached, so the peer reads it
    // ahead of the close frame. The code 03ea is 1002, a protocol error.
    const auto pong = nextFrame(peer);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->head, "8a81");
    EXPECT_EQ(pong->payload, "78");
    const auto close = nextFrame(peer);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->head, "8882");
    EXPECT_EQ(close->payload, "03ea");
}

// A frame that reaches the client in two parts, cut after each byte of its
// header and once inside its payload, for each length class; the largest
// are read past the client's read chunk.
TEST_F(AgainstRawPeer, AFrameCutAnywhereInItsHeaderOrPayloadIsPutTogether) {
    // Hides the fixture's Frame within this test: here it is a frame for the server to send, with
    // its header as hexadecimal text.
    struct Frame {
        std::string header;
        std::size_t length;
    };
    const std::vector<Frame> frames = {
        {"8205", 5}, {"827e012c", 300}, {"827effff", 65535}, {"827f0000000000011170", 70000}};
    // The payloads are the peer's digits: its "send" steps start each from
    // "0", so a cut at a multiple of ten joins them seamlessly.
    std::vector<std::string> steps{"wsaccept"};
    // One label for each receive, in the order the frames are scripted, so that a failure names
    // the cut it belongs to.
    std::vector<std::string> expected;
    for (const Frame& frame : frames) {
        const std::size_t headerBytes = frame.header.size() / 2;
        // The last round cuts between header and payload. For "8205", cut 1 sends "82", pauses and
        // sends "05" with the payload, while cut 2 sends "8205" and pauses before the payload,
        // with no header left to send.
        for (std::size_t cut = 1; cut <= headerBytes; ++cut) {
            steps.push_back("hex:" + frame.header.substr(0, 2 * cut));
            steps.push_back("sleep:20");
            if (cut < headerBytes) {
                steps.push_back("hex:" + frame.header.substr(2 * cut));
            }
            steps.push_back("send:" + std::to_string(frame.length));
            expected.push_back(frame.header + " cut at " + std::to_string(cut));
        }
        // Dividing by 20 before multiplying by 10 gives a multiple of ten near the middle: 65535
        // is split into 32760 and 32775. A length of 5 would give an empty first part, so the
        // short frame is left out.
        if (frame.length > 10) {
            steps.push_back("hex:" + frame.header);
            steps.push_back("send:" + std::to_string(frame.length / 20 * 10));
            steps.push_back("sleep:20");
            steps.push_back("send:" + std::to_string(frame.length - frame.length / 20 * 10));
            expected.push_back(frame.header + " cut in the payload");
        }
    }
    steps.insert(steps.end(), {"wsread", "waitclose"});
    testsupport::StreamPeer peer(steps);
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);

    std::size_t next = 0;
    for (const Frame& frame : frames) {
        std::string digits;
        while (digits.size() < frame.length) {
            digits += "0123456789";
        }
        digits.resize(frame.length);
        // The number of rounds has to match the script: one for each header byte, plus one for the
        // cut in the payload where there is one. That makes 2 + 5 + 5 + 11 = 23 receives, which
        // the check after the loops compares with the labels.
        for (std::size_t i = 0; i < frame.header.size() / 2 + (frame.length > 10 ? 1 : 0); ++i, ++next) {
            const Received received = receive(*webSocket);
            EXPECT_EQ(received.code, ITCPSocket::Success) << expected[next];
            EXPECT_TRUE(received.payload == digits) << expected[next] << ": " << received.payload.size();
        }
    }
    EXPECT_EQ(next, expected.size());
    // A last message in the other direction shows that the connection is still open and usable
    // after the frames put together from parts.
    EXPECT_EQ(send(*webSocket, "end"), ITCPSocket::Success);
    const auto last = nextFrame(peer);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->payload, hexOf("end"));
}

// More small frames than one read takes, sent before the client reads: the
// chunk ends inside a frame, whose start is kept for the next read.
TEST_F(AgainstRawPeer, ARunOfFramesLongerThanOneReadLosesNoFrame) {
    // With a two-byte header and 125 bytes of payload, 600 frames make 76,200 bytes.
    const std::size_t count = 600;
    std::vector<std::string> steps{"wsaccept"};
    for (std::size_t i = 0; i < count; ++i) {
        steps.insert(steps.end(), {"hex:827d", "send:125"});
    }
    steps.insert(steps.end(), {"wsread", "waitclose"});
    testsupport::StreamPeer peer(steps);
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);
    // Lets the frames pile up before the first receive, so that a read can find many of them at
    // once.
    pollFor(std::chrono::milliseconds(300));

    std::string digits;
    while (digits.size() < 125) {
        digits += "0123456789";
    }
    digits.resize(125);
    // Payloads are counted and compared once at the end, so one lost byte that shifts everything
    // behind it doesn't produce hundreds of failures.
    std::size_t intact = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Received received = receive(*webSocket);
        ASSERT_EQ(received.code, ITCPSocket::Success) << i;
        intact += received.payload == digits ? 1 : 0;
    }
    EXPECT_EQ(intact, count);
    EXPECT_EQ(send(*webSocket, "end"), ITCPSocket::Success);
    ASSERT_TRUE(nextFrame(peer));
}

// Frames a server must not send: each fails the connection with a close
// frame carrying the code, before any payload is read or allocated.
struct Violation {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* frame;
    // The two bytes of the code in hexadecimal: 03ea is 1002, a protocol error, and 03f1 is 1009,
    // a message too big.
    const char* closeCode;
};

class RefusedFrame : public AgainstRawPeer, public testing::WithParamInterface<Violation> {};

TEST_P(RefusedFrame, FailsTheConnectionAndReportsTheReadFailure) {
    // The explicit std::string is needed because two character pointers can't be joined with "+".
    testsupport::StreamPeer peer({"wsaccept", std::string("hex:") + GetParam().frame, "wsread", "waitclose"});
    auto webSocket = makeWebSocket();
    ASSERT_EQ(connect(*webSocket, url(peer)).status, 101);

    const Received received = receive(*webSocket);
    EXPECT_EQ(received.code, ITCPSocket::ReadFailed);
    EXPECT_EQ(received.payload, "");
    const auto close = nextFrame(peer);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->head, "8882");
    EXPECT_EQ(close->payload, GetParam().closeCode);
    // Only the arrival of the report is checked, not its value, unlike in the tests of an orderly
    // close.
    EXPECT_TRUE(next(peer, "CLIENT CLOSED "));
}

// The frames with an excessive length consist of the header alone, so the refusal can't depend on
// payload arriving. 0000000001000001 is 16,777,217, one more than 16 MiB, and gives 1009; a length
// with its top bit set is malformed and gives 1002 instead. In "8285" the mask bit is set, which a
// server's frame may not have.
INSTANTIATE_TEST_SUITE_P(
    Frames, RefusedFrame,
    testing::Values(Violation{"Masked", "828501020304696767", "03ea"},
                    Violation{"ControlOver125Bytes", "897e0080", "03ea"},
                    Violation{"ReservedOpcode", "8300", "03ea"},
                    Violation{"LengthTopBitSet", "827f8000000000000000", "03ea"},
                    Violation{"OneByteOver16MiB", "827f0000000001000001", "03f1"},
                    Violation{"Declares2To62Bytes", "827f4000000000000000", "03f1"},
                    Violation{"CloseWith1005", "880203ed", "03ea"}, Violation{"CloseWith1006", "880203ee", "03ea"},
                    Violation{"CloseWith1015", "880203f7", "03ea"}, Violation{"CloseWith999", "880203e7", "03ea"},
                    Violation{"CloseWith1004", "880203ec", "03ea"}, Violation{"CloseWith2000", "880207d0", "03ea"},
                    Violation{"CloseWith5000", "88021388", "03ea"},
                    Violation{"CloseWithAOneBytePayload", "880103", "03ea"}),
    [](const testing::TestParamInfo<Violation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace network
