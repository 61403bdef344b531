/*
 * Checks how a file transfer writes an answer's body to disk and which status the caller gets.
 * Large downloads run against nginx, directly and through a squid tunnel, while odd answers come
 * from a scripted peer. The transfer() helper starts the download, polls until the callback has
 * run and returns the outcome with its progress records, which the tests compare with the file
 * left behind. Where the old content matters, the target is filled beforehand, so an untouched
 * file can be told from an emptied or partly written one.
 */
#include "FileTransferFixture.h"

#include "support/FileDigest.h"
#include "support/LogCount.h"
#include "support/NginxServer.h"
#include "support/SquidProxy.h"

#include <sys/stat.h>

namespace network {
namespace {

const std::string kOld = "the older and longer content of the file";

using FileTransferDownload = FileTransferTest;

TEST_F(FileTransferDownload, ALargeFileFromNginxArrivesWholeOverTLSAndThroughAProxyTunnel) {
    testsupport::NginxServer nginx(_server);
    const std::string content = testsupport::varyingBytes(100u << 20);
    const std::string source = nginx.write("big.bin", content);
    const std::string digest = testsupport::sha256OfFile(source);
    testsupport::SquidProxy squid({{"bob", "right"}}, {"localhost"});
    // The direct round has to come first, because the proxy settings made in the second stay in
    // force afterwards.
    for (const bool tunnelled : {false, true}) {
        if (tunnelled) {
            useProxy(squid.port());
            _connectivity->SetProxyCredentials("bob", "right");
        }
        // Over a longer file: exactly the body stays.
        const std::string target = _dir.write(tunnelled ? "tunnelled.bin" : "direct.bin", content + kOld);
        auto connection = owned();
        const auto outcome = transfer(*connection, nginx.url("/big.bin"), "", target, nullptr, std::chrono::seconds(120));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.body, "");
        // The callback has to run on the thread that polls, here the test's own.
        EXPECT_EQ(outcome.thread, std::this_thread::get_id());
        EXPECT_EQ(testsupport::sha256OfFile(target), digest) << tunnelled;
        ASSERT_FALSE(outcome.downloads.empty());
        std::uint64_t previous = 0;
        // The file's size at each call shows the order of work. If two reads brought 1000 bytes
        // each, the first would report 1000 with 0 on disk and the second 2000 with 1000 on disk.
        // As the target was longer at the start, the first record also proves that it was emptied
        // before any part was reported.
        for (const ProgressRecord& record : outcome.downloads) {
            EXPECT_EQ(record.total, content.size());
            EXPECT_GT(record.transferred, previous);
            EXPECT_LE(record.transferred, content.size());
            EXPECT_FALSE(record.hasData);
            // One read or one write at a time: each read is reported once
            // every part before it is in the file, and before its own.
            EXPECT_EQ(record.onDisk, record.transferred - record.part) << record.transferred;
            previous = record.transferred;
        }
        EXPECT_EQ(previous, content.size());
        EXPECT_TRUE(outcome.uploads.empty());
    }
    // An entry in squid's log shows that the second round did pass through the proxy and not
    // around it.
    EXPECT_FALSE(squid.accessLog().empty());
}

TEST_F(FileTransferDownload, TheTransfersOwnRulesDecideWhatAnAnswerGives) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // One row: the peer's steps between reading the head and closing, then the expected status and
    // file content. A file still equal to kOld means that the answer was refused before the target
    // was touched.
    struct Case {
        std::string name;
        std::vector<std::string> answer;
        int status;
        std::string file;
    };
    // 71692 bytes in one header line: the name with colon and blank takes 10, the filler 71680 and
    // the line end 2.
    const std::string longLine = "X-Filler: " + std::string(70 * 1024, 'f') + "\r\n";
    // The accepted head is the turning point. A refused or broken head leaves the old file, while
    // a peer that closes in the body leaves what had arrived, "hel" of 10 announced bytes. A 204
    // empties the file despite its length, and error and redirect bodies are stored like others. A
    // blank after the length is tolerated, a letter or a minus sign is not.
    const std::vector<Case> cases = {
        {"204 with a length", {"text:HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n"}, 204, ""},
        {"404 with its body", {"text:HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here"}, 404, "not here"},
        {"301 not followed",
         {"text:HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved"}, 301, "moved"},
        {"chunked without a length", {"text:" + ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}, 0,
         kOld},
        {"a length with a letter", {"text:" + ok + "Content-Length: 12a\r\n\r\nhello world!"}, 0, kOld},
        {"a negative length", {"text:" + ok + "Content-Length: -1\r\n\r\nhello world!"}, 0, kOld},
        {"a length with a blank after it", {"text:" + ok + "Content-Length: 12 \r\n\r\nhello world!"}, 200,
         "hello world!"},
        {"more bytes than announced", {"text:" + ok + "Content-Length: 5\r\n\r\nhello world"}, 200, "hello"},
        {"HTTP/2", {"text:HTTP/2 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 200, "ok"},
        {"a version in lower case", {"text:http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0, kOld},
        {"a status below 100", {"text:HTTP/1.1 42 Odd\r\nContent-Length: 2\r\n\r\nok"}, 0, kOld},
        {"no reason phrase, no headers but the length", {"text:HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"}, 200,
         "ok"},
        {"head and body in pieces",
         {"text:" + ok + "Content-", "sleep:50", "text:Length: 10\r\n\r\nhel", "sleep:50", "text:lo", "sleep:50",
          "text:world"},
         200, "helloworld"},
        {"the peer closing in the head", {"text:" + ok + "Content-Len"}, 5, kOld},
        {"the peer closing in the body", {"text:" + ok + "Content-Length: 10\r\n\r\nhel"}, 5, "hel"},
        {"a head over the cap", {"text:" + ok + longLine + "Content-Length: 2\r\n\r\nok"}, 5, kOld},
    };
    for (const Case& row : cases) {
        std::vector<std::string> steps = {"head"};
        steps.insert(steps.end(), row.answer.begin(), row.answer.end());
        // The close after the row's steps is what cuts short the answers that are incomplete.
        steps.push_back("close");
        testsupport::StreamPeer peer(steps);
        // Written anew for each row, so that no row sees the file of the one before.
        const std::string target = _dir.write("down.bin", kOld);
        auto connection = owned();
        const auto outcome = transfer(*connection, local(peer, "/file"), "", target);
        EXPECT_EQ(outcome.calls, 1) << row.name;
        EXPECT_EQ(outcome.status, row.status) << row.name;
        // Status 0 and 5 stand for transfers that gave no usable answer and come without a
        // response; real HTTP statuses start at 100.
        EXPECT_EQ(outcome.response != nullptr, row.status >= 100) << row.name;
        EXPECT_EQ(testsupport::readFile(target), row.file) << row.name;
        EXPECT_EQ(head(peer).rfind("GET /file HTTP/1.1\r\n", 0), 0u) << row.name;
    }
}

TEST_F(FileTransferDownload, WithoutADownloadFileTheBodyComesInTheResponseAndNoCookieIsTaken) {
    testsupport::StreamPeer peer(
        {"head", "text:HTTP/1.1 200 OK\r\nSet-Cookie: session=taken\r\nContent-Length: 11\r\n\r\nhello", "sleep:50",
         "text: world", "close"});
    auto connection = owned();
    // The empty last argument means no download file, so the body is gathered in memory and joined
    // from both pieces.
    const auto outcome = transfer(*connection, local(peer, "/file"), "", "");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "hello world");
    EXPECT_EQ(outcome.header("Set-Cookie"), "session=taken");
    // No progress without a file.
    EXPECT_TRUE(outcome.downloads.empty());
    URL url;
    ASSERT_TRUE(ParseURL(local(peer, "/file"), url));
    // The header is passed on to the caller, but the cookie store has nothing for the very URL
    // that set it.
    EXPECT_EQ(_cookies->Get(url), "");
}

TEST_F(FileTransferDownload, AKeptConnectionCarriesTheNextTransferAndOneWithSurplusBytesDoesNot) {
    const std::string twice = "text:HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
    // The second answer announces 3 bytes and sends 5. The transfer still succeeds with "two", but
    // the "!!" left over would be taken for the start of the next answer, so the connection cannot
    // be kept and the third transfer needs a new one.
    testsupport::StreamPeer peer({"head", twice, "head", "text:HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo!!",
                                  "waitclose", "next", "head", "text:HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthree",
                                  "waitclose"});
    auto connection = owned(true);
    const std::string target = _dir.file("kept.bin");
    std::vector<std::string> files;
    for (int round = 0; round < 3; ++round) {
        const auto outcome = transfer(*connection, local(peer, "/file"), "", target);
        EXPECT_EQ(outcome.status, 200) << round;
        files.push_back(testsupport::readFile(target));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"one", "two", "three"}));
    // The first two on one connection; the surplus after "two" closed it.
    ASSERT_TRUE(acceptsAgain(peer));
    // This second accept is the connection of the third transfer; one more would mean that the
    // first two had not shared theirs.
    ASSERT_TRUE(acceptsAgain(peer));
    EXPECT_FALSE(acceptsAgain(peer));
}

// A download file is made with 0644 when the transfer is prepared, not with a
// stream's 0666 less the umask.
TEST_F(FileTransferDownload, ANewDownloadFileHasMode0644EvenWithoutAUmask) {
    testsupport::StreamPeer peer({"head", "text:HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "waitclose"});
    auto connection = owned(true);
    const std::string target = _dir.file("fresh.bin");
    // With the umask at 0 nothing is masked out, so the mode on disk is exactly the one asked for
    // at creation. The umask belongs to the whole process and is put back before the checks, since
    // a failing ASSERT would leave the test early.
    const mode_t previous = ::umask(0);
    const auto outcome = transfer(*connection, local(peer, "/file"), "", target);
    ::umask(previous);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(testsupport::readFile(target), "hello");
    struct stat facts {};
    ASSERT_EQ(::stat(target.c_str(), &facts), 0);
    // The mask drops the file type bits that st_mode carries besides the permissions.
    EXPECT_EQ(facts.st_mode & 07777, 0644u);
}

TEST_F(FileTransferDownload, AFailedFileWriteEndsWith5) {
    testsupport::StreamPeer peer({"head", "text:HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "waitclose"});
    auto connection = owned(true);
    // /dev/full can be opened, but each write to it fails with ENOSPC, so the failure comes after
    // a valid 200 head. The caller still gets no response, as the body could not be stored.
    const auto outcome = transfer(*connection, local(peer, "/file"), "", "/dev/full");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, HTTPStatusCode::TransferFailed);
    EXPECT_EQ(outcome.response, nullptr);
    EXPECT_TRUE(_log.sink().waitForMessage("Write error; code: " + std::to_string(ENOSPC)));
}

}  // namespace
}  // namespace network
