/*
 * Uploads files and compares what the receiver got with what was on disk: nginx stores whole
 * files, reached directly or through a proxy tunnel, while a scripted peer shows the framing and
 * the exact bytes on the wire. Progress records are checked beside the content, and compressed
 * uploads are unpacked with gunzip before the comparison. Where the file must seem to change or
 * fail during the transfer, a scripted reader is put in through the connection's file openers; the
 * real file then only supplies the expected size.
 */
#include "FileTransferFixture.h"

#include "network/filesystem/IFileReader.h"
#include "support/FileDigest.h"
#include "support/LogCount.h"
#include "support/NginxServer.h"
#include "support/RunProgram.h"
#include "support/SquidProxy.h"

namespace network {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class FileTransferUpload : public FileTransferTest {
protected:
    // The stored upload, decompressed by gunzip after `gunzip -t` passed;
    // empty when it did not.
    static std::string gunzipped(const std::string& path) {
        // The -t pass reads the whole stream and verifies its checksum first. An empty result
        // cannot pass for a match, since every compressed row has content.
        if (testsupport::runProgram({"gunzip", "-t", path}) != 0) {
            return "";
        }
        std::string plain;
        EXPECT_EQ(testsupport::runProgram({"gunzip", "-c", path}, &plain), 0);
        return plain;
    }
};

TEST_F(FileTransferUpload, PlainUploadsReachNginxWholeOverTLSAndThroughAProxyTunnel) {
    testsupport::NginxServer nginx(_server);
    testsupport::SquidProxy squid({{"bob", "right"}}, {"localhost"});
    struct Case {
        std::uint64_t size;
        bool tunnelled;
    };
    // The direct rows stand first, because nothing in the loop takes the proxy back once a
    // tunnelled row has set it. 65536 bytes go out in a single part, and the check below expects a
    // second report with nothing in it: the end is found by reading again.
    const std::vector<Case> cases = {{1, false}, {65536, false}, {100000, false}, {100u << 20, false},
                                     {100000, true}, {100u << 20, true}};
    for (const Case& row : cases) {
        if (row.tunnelled) {
            useProxy(squid.port());
            _connectivity->SetProxyCredentials("bob", "right");
        }
        const std::string name = std::to_string(row.size) + (row.tunnelled ? "-tunnelled" : "") + ".bin";
        const std::string source = _dir.write("up/" + name, testsupport::varyingBytes(row.size, row.size));
        auto connection = owned();
        const auto outcome =
            transfer(*connection, nginx.url("/upload/" + name), source, "", nullptr, std::chrono::seconds(120));
        EXPECT_EQ(outcome.calls, 1) << name;
        EXPECT_EQ(outcome.status, 201) << name;
        EXPECT_EQ(outcome.thread, std::this_thread::get_id()) << name;
        EXPECT_EQ(testsupport::sha256OfFile(nginx.uploads() + "/" + name), testsupport::sha256OfFile(source)) << name;
        ASSERT_FALSE(outcome.uploads.empty()) << name;
        for (const ProgressRecord& record : outcome.uploads) {
            EXPECT_EQ(record.total, row.size);
            EXPECT_EQ(record.hasData, record.part != 0);
        }
        EXPECT_EQ(outcome.uploads.back().transferred, row.size) << name;
        if (row.size == 65536) {
            // The whole file, then the end of it with nothing more.
            ASSERT_EQ(outcome.uploads.size(), 2u);
            EXPECT_EQ(outcome.uploads[0].transferred, 65536u);
            EXPECT_EQ(outcome.uploads[1].part, 0u);
        }
    }
    // Without progress callbacks.
    const std::string source = _dir.write("up/quiet.bin", "quiet");
    auto connection = owned();
    // -1 stands for no callback yet. The shared pointer keeps the value alive if the assertion
    // below ends the test before the callback has run.
    auto status = std::make_shared<int>(-1);
    connection->TransferFile(nginx.url("/upload/quiet.bin"), source, "", connection->CreateRequest(),
                             [status](HTTPStatusCode code, std::unique_ptr<IHTTPResponse>) { *status = code; },
                             nullptr, nullptr);
    ASSERT_TRUE(poll([&] { return *status != -1; }));
    EXPECT_EQ(*status, 201);
    EXPECT_EQ(testsupport::readFile(nginx.uploads() + "/quiet.bin"), "quiet");
}

TEST_F(FileTransferUpload, GzipUploadsStoreAValidStreamOfTheFileAndPlainChunksStoreItUnchanged) {
    testsupport::NginxServer nginx(_server);
    struct Case {
        std::string name;
        std::string content;
        Headers headers;
        bool compressed;
    };
    // A chunk of size zero ends a chunked body, so input that yields no compressed bytes yet, as
    // long runs of zeros may, must not be sent as a chunk. "gzip, chunked" is not plain chunked
    // and leads to a copy compressed whole.
    const std::vector<Case> cases = {
        {"chunked-gzip.bin", testsupport::varyingBytes(9u << 20, 3), {{"Content-Encoding", "gzip"}}, true},
        {"chunked-gzip-zeros.bin", std::string(17u << 20, '\0'), {{"Content-Encoding", "gzip"}}, true},
        {"whole-gzip.bin", testsupport::varyingBytes(300000, 4),
         {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "gzip, chunked"}}, true},
        {"chunked-plain.bin", testsupport::varyingBytes(5u << 20, 5), {{"Transfer-Encoding", "chunked"}}, false},
    };
    for (const Case& row : cases) {
        const std::string source = _dir.write("up/" + row.name, row.content);
        auto connection = owned();
        const auto outcome = transfer(*connection, nginx.url("/upload/" + row.name), source, "",
                                      withHeaders(row.headers), std::chrono::seconds(60));
        EXPECT_EQ(outcome.status, 201) << row.name;
        const std::string stored = nginx.uploads() + "/" + row.name;
        if (row.compressed) {
            // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
            EXPECT_TRUE(gunzipped(stored) == row.content) << row.name;
        } else {
            EXPECT_TRUE(testsupport::readFile(stored) == row.content) << row.name;
        }
        // The whole of what was sent: the file, or its compressed copy.
        EXPECT_EQ(outcome.uploads.back().transferred, outcome.uploads.back().total) << row.name;
        // When chunks are made on the way, progress counts the file's own bytes even if they are
        // compressed. With a whole copy the total is the copy's size, so that row is left out.
        if (row.name != "whole-gzip.bin") {
            EXPECT_EQ(outcome.uploads.back().total, row.content.size()) << row.name;
        }
        EXPECT_TRUE(temporaryFiles().empty()) << row.name;
    }
}

TEST_F(FileTransferUpload, AChunkIsFramedByItsHexadecimalSizeAndTheBodyEndsOnce) {
    const std::string content = testsupport::varyingBytes(300, 6);
    const std::string source = _dir.write("up/three-hundred.bin", content);
    testsupport::StreamPeer peer({"head", "body", "text:HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nreply", "close"});
    auto connection = owned();
    // The old text has 23 characters and the reply 5, so a target that was not truncated would
    // show its tail.
    const std::string target = _dir.write("answer.bin", "an older, longer answer");
    const auto outcome = transfer(*connection, local(peer, "/up"), source, target,
                                  withHeaders({{"Transfer-Encoding", "chunked"}}));
    EXPECT_EQ(head(peer).find("Transfer-Encoding: chunked\r\n") != std::string::npos, true);
    // Starts as the opposite of what is expected, so the check below fails unless body sets it.
    bool cut = true;
    // 300 is 1 * 256 + 2 * 16 + 12, or 12c in hexadecimal. The file fits one chunk, and the zero
    // chunk with its empty line closes the body.
    EXPECT_TRUE(body(peer, &cut) == "12c\r\n" + content + "\r\n0\r\n\r\n");
    EXPECT_FALSE(cut);
    // Upload and download in one exchange.
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(testsupport::readFile(target), "reply");
}

// A reader that delivers what the test says, part after part, at once.
class ScriptedReader final : public filesystem::IFileReader {
public:
    struct Part {
        StatusCode status;
        std::string bytes;
    };
    explicit ScriptedReader(std::vector<Part> parts) : _parts(std::move(parts)) {}

    bool Open(const boost::filesystem::path&) override { return true; }
    bool Close() override { return true; }
    void Read(unsigned long, Callback&& callback) override {
        // The size asked for is ignored. Past the script's end each further read gives EndOfFile,
        // and _next moves on before the callback, which may call Read again from within this call.
        const Part part = _next < _parts.size() ? _parts[_next++] : Part{EndOfFile, ""};
        Buffer bytes;
        const auto* data = reinterpret_cast<const unsigned char*>(part.bytes.data());
        bytes.assign_from_range(data, data + part.bytes.size());
        callback(part.status, std::move(bytes));
    }

private:
    std::vector<Part> _parts;
    std::size_t _next = 0;
};

TEST_F(FileTransferUpload, TheBodyIsHeldToTheFileAsItWasWhenTheTransferBegan) {
    using Status = filesystem::IFileReader::StatusCode;
    const std::string source = _dir.write("up/ten.bin", "0123456789");
    const std::string answer = "text:HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        std::string name;
        std::vector<ScriptedReader::Part> parts;
        int status;
        std::string sent;
        std::string logged;
    };
    const std::string readError = "Error while reading input file for file transfer.";
    // The real file sets the size at 10 bytes. The third row delivers 7 and then 10, of which 3
    // are sent and "surplus" is dropped. With 5 of 10 the promised length cannot be met, so the
    // connection is cut and the status is 5.
    const std::vector<Case> cases = {
        {"the first part fails", {{Status::Error, ""}}, 5, "", readError},
        {"a later part fails", {{Status::Ok, "01234"}, {Status::Error, ""}}, 5, "01234", readError},
        {"more than the file's size", {{Status::Ok, "0123456"}, {Status::Ok, "789surplus"}}, 200, "0123456789", ""},
        {"fewer than the file's size", {{Status::Ok, "01234"}, {Status::EndOfFile, ""}}, 5, "01234",
         "Error while reading input file for file transfer; reason: it ended after 5 of its 10 bytes"},
    };
    for (const Case& row : cases) {
        testsupport::StreamPeer peer({"head", "body", answer, "waitclose"});
        auto connection = owned();
        connection->SetFileOpeners({[&row](std::shared_ptr<AsyncService>) {
                                        return std::make_shared<ScriptedReader>(row.parts);
                                    },
                                    nullptr});
        const auto outcome = transfer(*connection, local(peer, "/up"), source, "");
        EXPECT_EQ(outcome.calls, 1) << row.name;
        EXPECT_EQ(outcome.status, row.status) << row.name;
        bool cut = false;
        EXPECT_EQ(body(peer, &cut), row.sent) << row.name;
        EXPECT_EQ(cut, row.status != 200) << row.name;
        if (row.status == 200) {
            // Not a byte behind the body.
            EXPECT_EQ(peer.readLine(), "CLIENT CLOSED 0") << row.name;
        }
        if (!row.logged.empty()) {
            EXPECT_TRUE(_log.sink().waitForMessage(row.logged, std::chrono::seconds(1))) << row.name;
        }
    }
}

TEST_F(FileTransferUpload, APeerThatClosesDuringTheUploadEndsItWith5) {
    // 64 MiB are far more than socket buffers usually take, so the peer's close meets an upload
    // still under way.
    const std::string source = _dir.write("up/large.bin", testsupport::varyingBytes(64u << 20, 8));
    testsupport::StreamPeer peer({"head", "close"});
    auto connection = owned();
    const auto outcome = transfer(*connection, local(peer, "/up"), source, "", nullptr, std::chrono::seconds(60));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, HTTPStatusCode::TransferFailed);
    // The text stops before the reason, which can differ, say between a reset and a broken pipe.
    EXPECT_TRUE(_log.sink().waitForMessage("Error while sending HTTP payload for file transfer; reason: "));
}

}  // namespace
}  // namespace network
