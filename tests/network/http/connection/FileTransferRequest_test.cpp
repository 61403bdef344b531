/*
 * Checks how a file transfer begins: the exact request head it writes, how it ends when its
 * preparation fails, and which connection it uses. Scripted peers take the head and often close
 * without answering, so a failed transfer is the expected end in many places and the tests look at
 * the status and at what was sent. Temporary copies, readers and further connections are checked
 * as well, since a transfer that fails early must leave none behind. A peer's lines are read in
 * order, so the head has to be taken before asking whether another connection came.
 */
#include "FileTransferFixture.h"

#include "network/filesystem/IFileReader.h"
#include "network/http/Gzip.h"
#include "network/http/pool/AsyncHTTPConnectionPool.h"
#include "network/http/pool/PoolConnectionHandle.h"
#include "support/LogCount.h"
#include "support/ScopedFileModesHonoured.h"
#include "support/SquidProxy.h"
#include "network/url/URLForLog.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

namespace network {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request head as the connection writes it for the stream peer.
std::string expectedHead(const std::string& requestLine, std::uint16_t port, const std::vector<std::string>& lines) {
    std::string text = requestLine + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\n";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text + "\r\n";
}

std::uint64_t gzipSizeOf(const std::string& file, const std::string& scratch) {
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The size is measured instead of written down because it depends on the compressor.
    EXPECT_TRUE(compression::GzipCompressFile(file, scratch));
    return std::filesystem::file_size(scratch);
}

using FileTransferHead = FileTransferTest;

TEST_F(FileTransferHead, TheRequestHeadGoesOutByteForByte) {
    const std::string file = _dir.write("up/report.txt", "hello world");
    // A quote, a backslash, a CRLF and a two-byte UTF-8 letter in one file name. In the expected
    // filename the CRLF is gone and the quote and backslash are escaped, so no second header line
    // can arise; filename* carries the same name percent-encoded, with %22 for the quote and
    // %C3%A9 for the letter.
    const std::string oddName = std::string("q\"uote\\back\r\nX-Injected: 1 \xc3\xa9.txt");
    const std::string odd = _dir.write("up/" + oddName, "odd");
    const std::string copyLength = std::to_string(gzipSizeOf(file, _dir.file("scratch.gz")));
    const std::string plainDisposition = "Content-Disposition: attachment; filename=\"report.txt\"";
    struct Case {
        std::string name;
        std::string path;
        Headers headers;
        std::vector<std::string> lines;
    };
    // Content-Encoding gzip alone compresses on the way, where the size is not known ahead, so
    // chunked coding stands in for Content-Length. With the caller's identity coding a copy is
    // compressed beforehand: its length is sent and the caller's coding is not. The value is
    // matched exactly, so GZIP goes out as written with the plain 11 bytes of "hello world". The
    // \xff row finds the same report.txt once the bad byte is dropped.
    const std::vector<Case> cases = {
        {"plain", file, {}, {"Content-Type: application/octet-stream", "Content-Length: 11", "Connection: close",
                             plainDisposition}},
        {"a name that could inject headers", odd, {},
         {"Content-Type: application/octet-stream", "Content-Length: 3", "Connection: close",
          "Content-Disposition: attachment; filename=\"q\\\"uote\\\\backX-Injected: 1 \xc3\xa9.txt\"; "
          "filename*=UTF-8''q%22uote%5CbackX-Injected%3A%201%20%C3%A9.txt"}},
        {"invalid UTF-8 dropped from the path", _dir.file("up/rep\xffort.txt"), {},
         {"Content-Type: application/octet-stream", "Content-Length: 11", "Connection: close", plainDisposition}},
        {"gzip, chunked on the way", file, {{"Content-Encoding", "gzip"}},
         {"Content-Type: application/octet-stream", "Connection: close", "Content-Encoding: gzip", plainDisposition,
          "Transfer-Encoding: chunked"}},
        {"gzip with another transfer coding: the copy with its length", file,
         {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "identity"}},
         {"Content-Type: application/octet-stream", "Content-Length: " + copyLength, "Connection: close",
          "Content-Encoding: gzip", plainDisposition}},
        {"gzip in other letters is not gzip", file, {{"Content-Encoding", "GZIP"}},
         {"Content-Type: application/octet-stream", "Content-Length: 11", "Connection: close",
          "Content-Encoding: GZIP", plainDisposition}},
        {"the caller's own disposition kept", file, {{"Content-Disposition", "inline; filename=\"mine\""}},
         {"Content-Type: application/octet-stream", "Content-Length: 11", "Connection: close",
          "Content-Disposition: inline; filename=\"mine\""}},
    };
    for (const Case& row : cases) {
        testsupport::StreamPeer peer({"head", "close"});
        auto connection = owned();
        const auto outcome = transfer(*connection, local(peer, "/up"), row.path, "", withHeaders(row.headers));
        EXPECT_EQ(head(peer), expectedHead("PUT /up", peer.port(), row.lines)) << row.name;
        EXPECT_EQ(outcome.calls, 1) << row.name;
        EXPECT_EQ(outcome.status, HTTPStatusCode::TransferFailed) << row.name;
        // The compressed copy goes with the transfer.
        EXPECT_TRUE(temporaryFiles().empty()) << row.name;
    }
}

// The copy compressed whole lands in the system's temporary folder, whatever
// the environment names: TMPDIR is never read.
TEST_F(FileTransferHead, TheCompressedCopyLandsInTheSystemsTemporaryFolderNeverInTmpdir) {
    const std::string file = _dir.write("up.bin", "payload");
    const std::string environment = _dir.file("environment-tmp");
    std::filesystem::create_directories(environment);
    const char* given = std::getenv("TMPDIR");
    // Copied at once, because setenv may invalidate the pointer getenv returned. The optional
    // keeps an unset variable apart from an empty one for the restore below.
    const std::optional<std::string> before = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
    ::setenv("TMPDIR", environment.c_str(), 1);

    // The peer holds the transfer open once it has the head: the copy is
    // there while it goes.
    testsupport::StreamPeer peer({"head", "silent"});
    auto connection = owned();
    const auto outcome = start(*connection, local(peer, "/up"), file, "",
                               withHeaders({{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "x"}}));
    // start returns while the transfer is still running. The short wait in readLine keeps each
    // turn brief, and a line starting with HEAD shows that the peer has the request.
    EXPECT_TRUE(poll([&] {
        const auto line = peer.readLine(std::chrono::milliseconds(1));
        return line && line->rfind("HEAD ", 0) == 0;
    }));
    EXPECT_EQ(temporaryFiles().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(environment));

    if (before) {
        ::setenv("TMPDIR", before->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// Keeps a weak reference to each reader the transfer opens.
struct ReaderWatch {
    // Weak, so that the watch does not itself keep a reader alive and an expired entry means the
    // reader was really released.
    std::vector<std::weak_ptr<filesystem::IFileReader>> readers;

    AsyncHTTPConnection::FileOpeners openers() {
        return {[this](std::shared_ptr<AsyncService> service) {
                    auto reader = filesystem::IFileReader::Create(std::move(service));
                    readers.push_back(reader);
                    return reader;
                },
                nullptr};
    }
    bool allGone() const {
        // With no reader opened the list is empty and this is true, so rows that fail before
        // opening one pass as well.
        return std::all_of(readers.begin(), readers.end(), [](const auto& reader) { return reader.expired(); });
    }
};

TEST_F(FileTransferHead, AFailedPreparationCallsBackWith5BeforeReturningAndSendsNothing) {
    const std::string file = _dir.write("up.bin", "payload");
    const std::string empty = _dir.write("empty.bin", "");
    // Its mode is set to 0 next, which stops an ordinary user but not root; the rows that use it
    // therefore run with modesHonoured.
    const std::string locked = _dir.write("locked.bin", "secret");
    ::chmod(locked.c_str(), 0);
    const Headers gzipWhole = {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "x"}};
    struct Case {
        std::string name;
        std::string upload;
        std::string download;
        Headers headers;
        bool modesHonoured;
        std::string temporary;
    };
    const std::string none;
    // The row whose download file does not open also asks for a compressed copy, so it covers a
    // preparation that may already have made the copy when it fails and then has to remove it.
    const std::vector<Case> cases = {
        {"an empty upload file", empty, none, {}, false, none},
        {"an empty upload file, compressed whole", empty, none, gzipWhole, false, none},
        {"a missing upload file", _dir.file("missing.bin"), none, {}, false, none},
        {"a missing upload file, compressed whole", _dir.file("missing.bin"), none, gzipWhole, false, none},
        {"an unreadable upload file", locked, none, {}, true, none},
        {"an unreadable upload file, compressed whole", locked, none, gzipWhole, true, none},
        {"no temporary folder for the copy", file, none, gzipWhole, false, _dir.file("no-such-folder")},
        {"a download file that does not open", file, _dir.file("no-folder/down.bin"), gzipWhole, false, none},
        {"a download folder in place of a file", none, _dir.path(), {}, false, none},
    };
    // One peer serves all rows, since none may connect; the single check after the loop then
    // covers them all.
    testsupport::StreamPeer peer({"head", "close"});
    for (const Case& row : cases) {
        if (!row.temporary.empty()) {
            macos::setTemporaryDirectory(row.temporary);
        }
        ReaderWatch watch;
        auto connection = owned();
        connection->SetFileOpeners(watch.openers());
        std::shared_ptr<TransferOutcome> outcome;
        {
            // The guard covers just the call to start. That is enough because the failure is
            // reported before start returns, and it is gone again for the checks that follow.
            testsupport::ScopedFileModesHonoured honoured;
            if (row.modesHonoured) {
                ASSERT_TRUE(honoured.active());
                outcome = start(*connection, local(peer), row.upload, row.download, withHeaders(row.headers));
            }
        }
        if (!outcome) {
            outcome = start(*connection, local(peer), row.upload, row.download, withHeaders(row.headers));
        }
        // Put back before the next row, which could otherwise fail for want of a folder and hide
        // the cause it is meant to show.
        macos::setTemporaryDirectory(_temporary);
        EXPECT_EQ(outcome->calls, 1) << row.name;
        EXPECT_TRUE(outcome->calledInside) << row.name;
        EXPECT_EQ(outcome->status, HTTPStatusCode::TransferFailed) << row.name;
        EXPECT_EQ(outcome->response, nullptr) << row.name;
        // The connection is still alive here, so the readers must be gone because the transfer
        // dropped them, not because their owner was destroyed.
        EXPECT_TRUE(watch.allGone()) << row.name;
        EXPECT_TRUE(temporaryFiles().empty()) << row.name;
    }
    // A connection on a supplied socket that has gone cannot make one.
    auto supplied = std::make_shared<AsyncHTTPConnection>(makeSocket(), false);
    supplied->Close();
    ASSERT_TRUE(poll([&] { return !supplied->HasSocket(); }));
    const auto outcome = start(*supplied, local(peer), file, "");
    EXPECT_TRUE(outcome->calledInside);
    EXPECT_EQ(outcome->status, HTTPStatusCode::TransferFailed);
    pollFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(acceptsAgain(peer));
    // Nothing of it is logged as an error.
    _log.stop();
    for (const auto& record : _log.sink().records()) {
        EXPECT_NE(record._level, common::ILogger::Level::Error) << record._message;
    }
}

using FileTransferDispatch = FileTransferTest;

TEST_F(FileTransferDispatch, AnOpenConnectionToTheEndpointCarriesTheTransfer) {
    const std::string file = _dir.write("up.bin", "payload");
    const std::string ok = "text:HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The script runs on one connection, so the transfer's head has to follow the first request
    // there. Content-Length 2 marks the end of the first answer without a close, which leaves the
    // connection open for it.
    testsupport::StreamPeer peer({"request", ok, "head", "close"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer, "/first")).status, 200);
    transfer(*connection, local(peer, "/second"), file, "");
    EXPECT_EQ(head(peer).rfind("PUT /second HTTP/1.1\r\n", 0), 0u);

    // Through a pool handle: the pooled connection that served the request.
    testsupport::StreamPeer pooled({"request", ok, "head", "close"});
    auto pool = AsyncHTTPConnectionPool::create(_service, _context, _connectivity, _cookies);
    auto handle = pool->CreateConnectionHandle();
    auto answered = std::make_shared<Outcome>();
    handle->Submit(local(pooled, "/first"), [answered](HTTPStatusCode status, std::unique_ptr<IHTTPResponse>) {
        ++answered->calls;
        answered->status = status;
    });
    ASSERT_TRUE(poll([&] { return answered->calls == 1; }));
    EXPECT_EQ(answered->status, 200);
    const auto outcome = transfer(*handle, local(pooled, "/second"), file, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(head(pooled).rfind("PUT /second HTTP/1.1\r\n", 0), 0u);

    for (testsupport::StreamPeer* each : {&peer, &pooled}) {
        // One connection each: the first ACCEPTED was read before the heads.
        EXPECT_FALSE(acceptsAgain(*each));
    }
}

TEST_F(FileTransferDispatch, AnOpenConnectionToAnotherEndpointEndsWith1AndSendsNothing) {
    const std::string file = _dir.write("up.bin", "payload");
    // Content-Length 0 completes the first answer and waitclose leaves the connection open, so it
    // still belongs to the first peer when the transfer names the second. It is neither used for
    // the wrong endpoint nor replaced by a new one.
    testsupport::StreamPeer peer({"request", "text:HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "waitclose"});
    testsupport::StreamPeer other({"head", "close"});
    auto connection = owned(true);
    EXPECT_EQ(fetch(*connection, local(peer)).status, 200);
    const auto outcome = transfer(*connection, local(other), file, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, HTTPStatusCode::NotIssued);
    EXPECT_EQ(outcome.response, nullptr);
    EXPECT_FALSE(acceptsAgain(other));
}

TEST_F(FileTransferDispatch, ARefusedConnectEndsWith3AndItsErrorLine) {
    const std::string file = _dir.write("up.bin", "payload");
    // The peer exists just long enough to be given a port. After the inner scope nothing listens
    // there, and a connect is refused.
    std::uint16_t port = 0;
    {
        testsupport::StreamPeer gone({"close"});
        port = gone.port();
    }
    auto connection = owned();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/up";
    const auto outcome = transfer(*connection, url, file, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, HTTPStatusCode::ConnectFailed);
    _log.stop();
    EXPECT_EQ(testsupport::countLogged(_log.sink(), common::ILogger::Level::Error,
                                       "Error while connecting to <" + url + "> for file transfer"),
              1u);
}

TEST_F(FileTransferDispatch, AProxyThatWantsCredentialsEndsWith407AndADebugLine) {
    testsupport::SquidProxy squid({{"bob", "right"}}, {"localhost"});
    const std::string file = _dir.write("up.bin", "payload");
    const URL proxy = useProxy(squid.port());
    auto connection = owned();
    // No credentials are set, so the proxy refuses the tunnel and the target's port 9 is never
    // reached. The 407 is passed on as the status, without a response object.
    const auto outcome = transfer(*connection, "https://localhost:9/up", file, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, HTTPStatusCode::ProxyAuthenticationRequired);
    EXPECT_EQ(outcome.response, nullptr);
    _log.stop();
    EXPECT_EQ(testsupport::countLogged(_log.sink(), common::ILogger::Level::Debug,
                                       "Authentication required when connecting to proxy <" + URLForLog(proxy) +
                                           "> for file transfer"),
              1u);
}

}  // namespace
}  // namespace network
