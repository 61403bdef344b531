#include "crashpad/handler/HttpUpload.h"

#include "support/CannedAnswerServer.h"

#include <gtest/gtest.h>

namespace {

// The outcome is the final answer's status; what the server says after it,
// or how long it says its body is, never matters, and an answer that is no
// HTTP is an error with a reason.
TEST(HttpUpload, TheStatusOfAnyAnswerIsReadWithoutItsBody) {
    const struct {
        const char* name;
        std::string answer;
        bool answered;
        int status;
    } cases[] = {
        {"accepted", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 200},
        {"a body announced far longer than it is", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nshort",
         true, 200},
        {"a chunk announced beyond any limit", "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\n",
         true, 500},
        {"interim answers first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 201 Created\r\n\r\n",
         true, 201},
        {"headers beyond the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", false, 0},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, 0},
        {"nothing", "", false, 0},
    };
    testsupport::CannedAnswerServer server;
    const auto url = crashpad::handler::parseUploadUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    ASSERT_TRUE(url);
    for (const auto& c : cases) {
        server.setAnswer(c.answer);
        const auto result = crashpad::handler::postForm(*url, "text/plain", "body", std::chrono::seconds(10));
        EXPECT_EQ(result.answered, c.answered) << c.name << ": " << result.error;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.error.empty(), c.answered) << c.name << ": " << result.error;
    }
}

}  // namespace
