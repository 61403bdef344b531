// HTTP queries of the platform against real peers on loopback: nginx over TLS
// with a test CA, openssl s_server for the SSL policy.
#include "NetworkFixture.h"

#include "qtplatform/HttpQuery.h"

#include "common/util/BodyLimit.h"
#include "support/NginxServer.h"
#include "support/OpenSslServer.h"
#include "support/StreamPeer.h"

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace qtplatformtest;
namespace fs = std::filesystem;

// The memory the process holds now: the heap's live blocks under the address
// sanitizer (whose quarantine of freed blocks the resident size would count),
// else the peak resident size.
std::int64_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer counts live blocks at this moment, so the figure can fall again after memory
    // is freed, unlike the peak taken in the other branch.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the factor of 1024. It is a peak and does not fall, so
    // a difference of two calls shows only growth beyond the highest size reached before the first
    // one.
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
#endif
}

// What a query's handlers were told, in order: "error <name>", "ssl <codes>",
// "finished true|false".
class Outcome {
public:
    // The handlers capture this object's address, so an Outcome has to stay in place, neither
    // moved nor copied, for as long as the query may still call them. Setting up a second Outcome
    // on the same query replaces the handlers of the first.
    explicit Outcome(IHttpQuery& query) {
        query.setErrorHandler([this](IHttpQuery::Error error) { events.push_back("error " + toString(error)); });
        query.setFinishedHandler([this](bool succeeded) {
            events.push_back(std::string("finished ") + (succeeded ? "true" : "false"));
        });
        // The codes are kept as numbers in the order given: 9 alone becomes "ssl 9", and 22
        // followed by 6 would become "ssl 22 6". The expected lists of the tests compare this text
        // exactly.
        query.setSslErrorHandler([this](const std::vector<SslError::ErrorCode>& codes) {
            std::string text = "ssl";
            for (const auto code : codes) {
                text += " " + std::to_string(code);
            }
            events.push_back(text);
        });
    }
    // Only the last event counts, and only its beginning, so both "finished true" and "finished
    // false" end a wait. The check for an empty list comes first because back() on an empty vector
    // is undefined.
    bool finished() const { return !events.empty() && events.back().rfind("finished", 0) == 0; }

    std::vector<std::string> events;
};

std::string fileText(const std::string& path) {
    return testsupport::readFile(path);
}

// A directory is iterated in no particular order, so the names are sorted to compare equal to a
// literal list. Subfolders are named but not entered, and a missing folder throws.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so every test gets its own nginx with an access
// log that starts empty, and one that stops its server does not disturb the next.
class HttpQueryTest : public NetworkTest {
protected:
    // Runs a started query to its end; its events.
    std::vector<std::string> finish(const Outcome& outcome) {
        // EXPECT is used because the ASSERT macros cannot return from a function with a result.
        // After a time-out the events so far are still returned, and the caller's comparison shows
        // how far the query got.
        EXPECT_TRUE(runUntil([&] { return outcome.finished(); })) << logText();
        return outcome.events;
    }

    // The settings come from the base class and so exist before this member is built. Files under
    // /slow/ are sent at 256 KiB per second, slow enough to interrupt a transfer in the middle.
    testsupport::NginxServer nginx{settings.server, "location /slow/ { limit_rate 256k; }"};
};

// Each case runs a new query against the same nginx and checks three things: the events told to
// the handlers, the request as nginx logged it, and the headers and body the query holds
// afterwards.
TEST_F(HttpQueryTest, AnswersOfTheServerEndTheQueryAsTheyShould) {
    nginx.write("hello.json", R"({"hello":"world"})");
    struct Case {
        const char* path;
        // A plain integer rather than the enum, so that the table can also hold a value such as 7.
        // The log line expected for it shows that it goes out as a GET.
        std::int32_t operation;
        std::string body;
        std::vector<std::string> events;
        const char* logged;
    };
    const Case cases[] = {
        {"/hello.json", IHttpQuery::Get, "", {"finished true"}, "GET /hello.json 200"},
        {"/missing", IHttpQuery::Get, "", {"error ContentNotFoundError", "finished false"}, "GET /missing 404"},
        // Not followed: the redirect itself is the answer.
        {"/redirect", IHttpQuery::Get, "", {"finished true"}, "GET /redirect 302"},
        {"/hello.json", 7, "", {"finished true"}, "GET /hello.json 200"},
        {"/hello.json", IHttpQuery::Delete, "gone", {"error ContentOperationNotPermittedError", "finished false"},
         "DELETE /hello.json 405"},
    };
    // The access log grows over all cases, so the wait is for the running total: the third case
    // waits for three entries and looks at the last. A request sent twice would break the count.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + std::to_string(c.operation));
        auto query = platform->createQuery();
        Outcome outcome(*query);
        query->setUrl(nginx.url(c.path));
        query->setOperation(static_cast<IHttpQuery::Operation>(c.operation));
        query->setBody(c.body);
        query->execute();
        EXPECT_EQ(finish(outcome), c.events);
        const auto requests = nginx.waitForAccessLog(++sent);
        ASSERT_EQ(requests.size(), sent);
        // Searching with rfind from position 0 is a test for a prefix. What nginx logs after the
        // status is left out of the comparison.
        EXPECT_EQ(requests.back().rfind(c.logged, 0), 0u) << requests.back();
        if (std::string(c.path) == "/redirect") {
            EXPECT_EQ(query->getHeader("location"), nginx.url("/target"));
        }
        if (c.events == std::vector<std::string>{"finished true"} && std::string(c.path) == "/hello.json") {
            EXPECT_EQ(query->getStringResponse(), R"({"hello":"world"})");
            EXPECT_EQ(std::string(query->getResponse().begin(), query->getResponse().end()),
                      query->getStringResponse());
            EXPECT_EQ(query->getHeader("content-type"), "application/json");
            EXPECT_EQ(query->getHeader("x-absent"), "");
        }
    }
    // The redirect points to /target, so a query that followed it would have left a request with
    // that path in the log of one of the cases.
    for (const auto& request : nginx.accessLog()) {
        EXPECT_EQ(request.find("/target"), std::string::npos) << request;
    }
}

// The upload is checked from three sides: the file nginx stored, the headers it logged, and the
// progress told to the caller.
TEST_F(HttpQueryTest, AnUploadArrivesWholeAsAnAttachmentNamedAfterTheFile) {
    std::string content(3 << 20, '\0');
    // The fixed seed gives the same 3 MiB of bytes in every run, so a failure can be repeated. The
    // content covers all byte values, zeros and line ends included, which a transfer treating it
    // as text would damage.
    std::mt19937 random(7);
    std::generate(content.begin(), content.end(), [&] { return static_cast<char>(random()); });
    const std::string path = folder.write("outbox/a b.txt", content);

    auto query = platform->createQuery();
    Outcome outcome(*query);
    // Told on the Qt thread; Qt ends an upload's notifications with 0 of 0.
    std::mutex progressMutex;
    // The largest values are kept instead of the latest. After 3145728 of 3145728, the closing 0
    // of 0 would otherwise wipe out what the checks below need.
    std::int64_t mostSent = 0, total = 0;
    std::string progressPath;
    query->setUploadProgressHandler([&](const common::FileTransferProgressInfo& progress) {
        std::lock_guard<std::mutex> lock(progressMutex);
        mostSent = std::max(mostSent, progress.transferred);
        total = std::max(total, progress.total);
        progressPath = progress.filePath;
    });
    query->setContentType("text/plain");
    query->setUrl(nginx.url("/upload/a%20b.txt"));
    query->transferFile(path);
    EXPECT_EQ(finish(outcome), std::vector<std::string>{"finished true"});

    // Comparing to a bool keeps a failure readable: a mismatch prints true and false instead of
    // two strings of 3 MiB.
    EXPECT_EQ(fileText(nginx.uploads() + "/a b.txt") == content, true);
    // The path is logged decoded, with a space for %20. The last quoted field shows that the
    // upload goes out as application/octet-stream although text/plain was set on the query.
    EXPECT_EQ(nginx.waitForAccessLog(1).back(), "PUT /upload/a b.txt 201 \"attachment; filename=\\x22a b.txt\\x22\" "
                                        "\"application/octet-stream\" " +
                                            std::to_string(content.size()));
    // The query having finished does not prove that the Qt thread is done with the progress
    // handler, so the values are read under the same lock.
    std::lock_guard<std::mutex> lock(progressMutex);
    EXPECT_EQ(mostSent, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(total, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(progressPath, path);
}

// Two forms of the name are expected: the quoted one, where a backslash precedes each quote and
// backslash, and filename*, where the UTF-8 bytes are percent-encoded. The log then escapes the
// first form once more.
TEST_F(HttpQueryTest, AFileNameWithQuotesAndLettersBeyondAsciiIsEscapedInTheDisposition) {
    // The name holds two quotes, a backslash and a letter of two UTF-8 bytes. A hexadecimal escape
    // in C++ runs on while hexadecimal digits follow; here the dot ends the last one.
    const std::string path = folder.write("outbox/say \"h\\i\"\xC3\xBC.txt", "x");
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->setUrl(nginx.url("/upload/named.txt"));
    query->transferFile(path);
    EXPECT_EQ(finish(outcome), std::vector<std::string>{"finished true"});
    // nginx writes a quote as \x22, a backslash as \x5C and bytes beyond
    // ASCII in hexadecimal.
    EXPECT_EQ(nginx.waitForAccessLog(1).back(),
              "PUT /upload/named.txt 201 \"attachment; filename=\\x22say \\x5C\\x22h\\x5C\\x5Ci\\x5C\\x22\\xC3\\xBC.txt"
              "\\x22; filename*=UTF-8''say%20%22h%5Ci%22%C3%BC.txt\" \"application/octet-stream\" 1");
}

// The file grows on disk while the process's memory stays where it was, and
// what arrives is the file byte for byte.
TEST_F(HttpQueryTest, AGibibyteDownloadArrivesWholeWithFlatMemory) {
    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kBlocks = 1024;
    // The buffer has room for the longest digest OpenSSL knows. SHA-256 fills the first 32 bytes,
    // and only those are compared at the end.
    unsigned char expectedDigest[EVP_MAX_MD_SIZE];
    {
        // The stream lives in a block of its own, so it is flushed and closed before nginx serves
        // the file, and the 1 MiB buffer is freed before the memory is measured.
        std::ofstream out(nginx.root() + "/big.bin", std::ios::binary);
        std::string block(kBlock, '\0');
        std::mt19937_64 random(42);
        EVP_MD_CTX* digest = EVP_MD_CTX_new();
        EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            // Each step fills 8 bytes from one random value, so kBlock has to stay a multiple of
            // 8; otherwise the last copy would write past the block.
            for (std::size_t at = 0; at < kBlock; at += 8) {
                const std::uint64_t value = random();
                std::memcpy(&block[at], &value, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            EVP_DigestUpdate(digest, block.data(), block.size());
        }
        EVP_DigestFinal_ex(digest, expectedDigest, nullptr);
        EVP_MD_CTX_free(digest);
    }
    // Measured after the file is made, so that the cost of making it is not counted as growth
    // during the download.
    const std::int64_t before = heldBytes();

    const std::string target = folder.file("inbox/big.bin");
    // The folder has to exist before the download starts: a download into a missing folder fails,
    // as a later test shows.
    fs::create_directories(folder.file("inbox"));
    auto query = platform->createQuery();
    Outcome outcome(*query);
    // Told on the Qt thread for every chunk, while the download runs.
    std::atomic<std::int64_t> received{0}, mostHeld{before};
    query->setDownloadProgressHandler([&](const common::FileTransferProgressInfo& progress) {
        received = progress.transferred;
        const std::int64_t held = heldBytes();
        // Raises the maximum without a lock. A failed exchange loads the current value into most
        // and the condition is checked again: with 100 stored, 120 replaces it, while a later 110
        // leaves the loop at once.
        for (std::int64_t most = mostHeld; held > most && !mostHeld.compare_exchange_weak(most, held);) {
        }
    });
    query->setUrl(nginx.url("/big.bin"));
    query->downloadFile(target);
    EXPECT_TRUE(runUntil([&] { return outcome.finished(); }, 120s));
    EXPECT_EQ(outcome.events, std::vector<std::string>{"finished true"});
    EXPECT_EQ(received, static_cast<std::int64_t>(kBlock * kBlocks));
    // The bound is 16 MiB, a 64th of the file, so a query that gathered the body in memory would
    // exceed it by far. As mostHeld starts at the first measurement, the difference is not
    // negative.
    EXPECT_LT(mostHeld - before, 16 << 20) << "grew by " << (mostHeld - before) / 1024 << " KiB";

    ASSERT_EQ(fs::file_size(target), kBlock * kBlocks);
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    std::ifstream in(target, std::ios::binary);
    std::string block(kBlock, '\0');
    // A read that hits the end of the file fails but may still have delivered bytes, which gcount
    // tells; without that second condition a short last block would be left out of the digest.
    while (in.read(&block[0], static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(digest, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char actualDigest[EVP_MAX_MD_SIZE];
    EVP_DigestFinal_ex(digest, actualDigest, nullptr);
    EVP_MD_CTX_free(digest);
    EXPECT_EQ(std::memcmp(actualDigest, expectedDigest, 32), 0);
    // The listing would also show a temporary file left beside the target.
    EXPECT_EQ(filesIn(folder.file("inbox")), std::vector<std::string>{"big.bin"});
    fs::remove(target);
    fs::remove(nginx.root() + "/big.bin");
}

// A download that fails leaves the target as it was and nothing beside it;
// one that cannot start is reported, not left silent.
TEST_F(HttpQueryTest, AFailedDownloadLeavesNoFileAndAnUnusableFileIsReported) {
    const std::string inbox = folder.file("inbox");
    fs::create_directories(inbox);
    folder.write("inbox/kept.txt", "old content");
    // At 256 KiB per second these 8 MiB take about 32 seconds, so the server can be stopped while
    // the body is still on its way.
    nginx.write("slow/big.bin", std::string(8 << 20, 'x'));

    {
        SCOPED_TRACE("an error answer");
        auto query = platform->createQuery();
        Outcome outcome(*query);
        query->setUrl(nginx.url("/missing"));
        query->downloadFile(inbox + "/kept.txt");
        EXPECT_EQ(finish(outcome), (std::vector<std::string>{"error ContentNotFoundError", "finished false"}));
        EXPECT_EQ(fileText(inbox + "/kept.txt"), "old content");
        EXPECT_EQ(filesIn(inbox), std::vector<std::string>{"kept.txt"});
    }
    {
        SCOPED_TRACE("a download the server breaks off");
        auto query = platform->createQuery();
        Outcome outcome(*query);
        std::atomic<std::int64_t> received{0};
        query->setDownloadProgressHandler(
            [&](const common::FileTransferProgressInfo& progress) { received = progress.transferred; });
        query->setUrl(nginx.url("/slow/big.bin"));
        query->downloadFile(inbox + "/big.bin");
        // Waiting for the first bytes makes sure the break comes inside the body and not before
        // the connection or the answer.
        ASSERT_TRUE(runUntil([&] { return received > 0; }));
        // The fixture's nginx is gone from here on, so the cases below must not depend on it; they
        // use an address of their own.
        nginx.stop();
        EXPECT_EQ(finish(outcome), (std::vector<std::string>{"error RemoteHostClosedError", "finished false"}));
        EXPECT_EQ(filesIn(inbox), std::vector<std::string>{"kept.txt"});
    }
    struct Case {
        const char* name;
        bool upload;
        std::string path;
        const char* error;
        const char* warning;
    };
    const Case cases[] = {
        {"a download into a missing folder", false, folder.file("nowhere/file.bin"), "error ContentAccessDenied",
         "[ HttpQuery ] failed to open for write the requested file to transfer"},
        {"an upload of a missing file", true, folder.file("nowhere.bin"), "error ContentNotFoundError",
         "[ HttpQuery ] failed to open for read the requested file to transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto query = platform->createQuery();
        Outcome outcome(*query);
        // The expected errors are those of the file, not of a refused connection, so the URL only
        // has to be well formed.
        query->setUrl("https://localhost:1/upload/x");
        c.upload ? query->transferFile(c.path) : query->downloadFile(c.path);
        EXPECT_EQ(finish(outcome), (std::vector<std::string>{c.error, "finished false"}));
        EXPECT_TRUE(logged(c.warning));
        // A query that failed at its file counts as ended: a wait of zero milliseconds already
        // returns true.
        EXPECT_TRUE(query->waitForFinished(0));
    }
}

// A long download puts its bytes on the disk while it runs; one that ends
// early, when the server breaks off or the query is dropped while such a
// write runs, still leaves nothing behind.
TEST_F(HttpQueryTest, ADownloadEndedWhileItsBytesGoToTheDiskLeavesNoFile) {
    // The first 40 MiB come at once, so that the disk has work, then slowly.
    testsupport::NginxServer paced{settings.server, "location /paced/ { limit_rate_after 40m; limit_rate 256k; }"};
    // After the first 40 MiB, 24 MiB remain, which take about 96 seconds at 256 KiB per second.
    // The download is therefore still running when the test ends it.
    paced.write("paced/big.bin", std::string(64 << 20, 'x'));
    const std::string inbox = folder.file("inbox");
    fs::create_directories(inbox);
    // The dropped query goes first because the other round stops the server both rounds share.
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "the query dropped" : "the server gone");
        auto query = platform->createQuery();
        Outcome outcome(*query);
        std::atomic<std::int64_t> received{0};
        query->setDownloadProgressHandler(
            [&](const common::FileTransferProgressInfo& progress) { received = progress.transferred; });
        query->setUrl(paced.url("/paced/big.bin"));
        query->downloadFile(inbox + "/big.bin");
        // The threshold has to stay below the 40 MiB that arrive at full speed; above it, the slow
        // rate would count against the 60 seconds.
        ASSERT_TRUE(runUntil([&] { return received > 2 * HttpQuery::kWriteBackStepBytes; }, 60s)) << logText();
        if (dropped) {
            // This destroys the query itself, where query->reset() would only clear it for another
            // use. The file may disappear a little later, so the folder is polled, and no handler
            // may report an end.
            query.reset();
            EXPECT_TRUE(runUntil([&] { return filesIn(inbox).empty(); }));
            EXPECT_TRUE(outcome.events.empty());
        } else {
            paced.stop();
            EXPECT_EQ(finish(outcome), (std::vector<std::string>{"error RemoteHostClosedError", "finished false"}));
            EXPECT_TRUE(filesIn(inbox).empty());
        }
    }
}

// Answers of a scripted server that misbehaves in one way each: what the
// query can see of a broken answer fails it; a download is kept only for a
// whole 2xx answer.
TEST_F(HttpQueryTest, AnAnswerWhoseFramingIsWrongFailsAndADownloadKeepsOnlyAWhole2xx) {
    const std::string inbox = folder.file("inbox");
    fs::create_directories(inbox);
    const std::string ok = "text:HTTP/1.1 200 OK\r\n";
    // Qt names a body cut short by the server's close itself; the query's own
    // check catches what it lets through. Either way the answer fails.
    const std::vector<std::string> failed{"error", "finished false"};
    const std::vector<std::string> notTheFile{"error UnknownContentError", "finished false"};
    const std::vector<std::string> succeeded{"finished true"};
    struct Case {
        const char* name;
        bool download;
        std::string answer;
        std::vector<std::string> events;
        bool tls = false;
    };
    const Case cases[] = {
        {"a whole answer", false, ok + "Content-Length: 5\r\n\r\nhello", succeeded},
        {"the same length twice", false, ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", succeeded},
        {"conflicting lengths", false, ok + "Content-Length: 5\r\nContent-Length: 7\r\n\r\nhello", failed},
        {"a negative length", false, ok + "Content-Length: -5\r\n\r\nhello", failed},
        {"a body shorter than its length", false, ok + "Content-Length: 10\r\n\r\nhello", failed},
        {"a body shorter than its length, closed over TLS", false, ok + "Content-Length: 10\r\n\r\nhello", failed,
         true},
        {"a whole download", true, ok + "Content-Length: 5\r\n\r\nhello", succeeded},
        {"a download answered with a redirect", true,
         "text:HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 9\r\n\r\nredirect!", notTheFile},
        {"a download cut short", true, ok + "Content-Length: 10\r\n\r\nhello", failed},
        {"a download cut short over TLS", true, ok + "Content-Length: 10\r\n\r\nhello", failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::StreamPeer::Tls> tls;
        if (c.tls) {
            tls = testsupport::StreamPeer::Tls{settings.server.certificate, settings.server.key};
        }
        // Each case gets its own peer that reads one request, sends the scripted answer and
        // closes. The close is what cuts a body short when Content-Length promised more.
        testsupport::StreamPeer peer({"request", c.answer, "close"}, tls);
        auto query = platform->createQuery();
        Outcome outcome(*query);
        query->setUrl(std::string(c.tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(peer.port()) +
                      "/file.bin");
        c.download ? query->downloadFile(inbox + "/file.bin") : query->execute();
        std::vector<std::string> events = finish(outcome);
        // The name is removed only if exactly two events came and the first is an error. Any other
        // sequence is compared as it is, so a failure prints it in full.
        if (c.events == failed && events.size() == 2 && events[0].rfind("error ", 0) == 0) {
            events[0] = "error";
        }
        EXPECT_EQ(events, c.events) << logText();
        if (c.download) {
            // The file must exist exactly when the case succeeds. It is then removed so that the
            // next case starts with an empty folder; removing a missing file is no error.
            EXPECT_EQ(fs::exists(inbox + "/file.bin"), c.events == succeeded);
            fs::remove(inbox + "/file.bin");
        } else if (c.events == succeeded) {
            EXPECT_EQ(query->getStringResponse(), "hello");
        }
    }
    EXPECT_TRUE(fs::is_empty(inbox));
}

// A server that takes the request and never answers: the query ends with a
// time-out, once, and the request is not sent again.
TEST_F(HttpQueryTest, ASilentServerEndsTheQueryWithATimeOut) {
    testsupport::StreamPeer peer({"request", "silent"}, std::nullopt, "127.0.0.1",
                                 testsupport::StreamPeer::Serving::Concurrently);
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->setUrl("http://127.0.0.1:" + std::to_string(peer.port()) + "/answer");
    const auto started = std::chrono::steady_clock::now();
    query->execute();
    // The wait is 20 seconds longer than the query's own time-out, so it is the query that gives
    // up first and not the test.
    EXPECT_TRUE(runUntil([&] { return outcome.finished(); }, std::chrono::milliseconds(HttpQuery::kTransferTimeoutMs) + 20s));
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"error TimeoutError", "finished false"}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(HttpQuery::kTransferTimeoutMs - 1000));
    std::size_t requests = 0;
    // The loop ends once the peer has recorded nothing new for a second, which also gives a
    // repeated request time to show up.
    while (auto line = peer.readLine(1s)) {
        requests += line->rfind("REQUEST", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(requests, 1u);
}

// A body held in memory has the same bound as the HTTP connection's.
TEST_F(HttpQueryTest, ABodyPastTheMemoryLimitFailsTheQuery) {
    {
        std::ofstream out(nginx.root() + "/huge.bin", std::ios::binary);
        // Seeking to the limit and writing one byte makes a file of 268435457 bytes, one more than
        // allowed. The skipped part reads as zeros and need not be written.
        out.seekp(static_cast<std::streamoff>(common::util::kMaxBodyInMemory));
        out.put('x');
    }
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->setUrl(nginx.url("/huge.bin"));
    query->execute();
    EXPECT_TRUE(runUntil([&] { return outcome.finished(); }, 120s));
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"error UnknownContentError", "finished false"}));
    EXPECT_TRUE(logged("is longer than the limit of 268435456 bytes")) << logText();
    fs::remove(nginx.root() + "/huge.bin");
}

// Signed by the trusted CA with the Common Name localhost, but with another
// host's alternative names: refused before the request goes out.
TEST_F(HttpQueryTest, ACertificateWhoseAlternativeNamesMissTheHostIsRefusedWhateverItsCommonName) {
    const auto misnamed = settings.maker.issue(
        "misnamed", testsupport::CertificateSpec::server("localhost", {"wrong.example.invalid"}), settings.ca);
    testsupport::NginxServer misnamedServer{misnamed};
    misnamedServer.write("hello.json", "{}");
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->setUrl(misnamedServer.url("/hello.json"));
    query->execute();
    EXPECT_EQ(finish(outcome), (std::vector<std::string>{"ssl 22", "error SslHandshakeFailedError", "finished false"}));
    EXPECT_TRUE(logged("[ HttpQuery ] the server's certificate does not name the host localhost"));
    // Nothing in the access log shows that the handshake was given up before a request was sent.
    EXPECT_TRUE(misnamedServer.accessEntries().empty());
}

// The handlers are removed after the query has started but before this thread has run the
// scheduler, so an outcome already on its way must be dropped as well.
TEST_F(HttpQueryTest, NoHandlerRunsAfterTheReset) {
    nginx.write("hello.json", "{}");
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->setUrl(nginx.url("/hello.json"));
    query->execute();
    query->resetEventHandlers();
    ASSERT_TRUE(query->waitForFinished(10000));
    // Outcomes are delivered while the test runs the scheduler. Without this the list would be
    // empty merely because nothing had been delivered yet.
    runFor(200ms);
    EXPECT_TRUE(outcome.events.empty());

    // The same query set up anew.
    query->reset();
    // A new Outcome starts with no events; the query's second run then has to deliver its own,
    // which shows that the removal of handlers does not outlast a reset.
    Outcome again(*query);
    query->setUrl(nginx.url("/missing"));
    query->execute();
    EXPECT_EQ(finish(again), (std::vector<std::string>{"error ContentNotFoundError", "finished false"}));
}

// Certificates openssl s_server presents, each with what is wrong with it.
class SslPolicyTest : public NetworkTest {
protected:
    // It names the right host and is within its dates, so the missing trusted signer is its only
    // fault. Each certificate below is signed by the test CA and differs only in dates, host or
    // both.
    testsupport::TestCertificate selfSigned =
        settings.maker.selfSigned("self", testsupport::CertificateSpec::server("localhost", {"localhost"}));
    testsupport::TestCertificate expired = settings.maker.issue(
        "expired",
        testsupport::CertificateSpec::server("localhost", {"localhost"})
            .validBetween(std::chrono::system_clock::now() - 72h, std::chrono::system_clock::now() - 48h),
        settings.ca);
    testsupport::TestCertificate wrongHost = settings.maker.issue(
        "wronghost", testsupport::CertificateSpec::server("other.example", {"other.example"}), settings.ca);
    testsupport::TestCertificate expiredWrongHost = settings.maker.issue(
        "both",
        testsupport::CertificateSpec::server("other.example", {"other.example"})
            .validBetween(std::chrono::system_clock::now() - 72h, std::chrono::system_clock::now() - 48h),
        settings.ca);
};

// Every case starts its own server with one certificate. An ignore list that covers all errors
// lets the request through; an empty or partial one ends in a failed handshake.
TEST_F(SslPolicyTest, EachErrorReachesTheCallerAndOnlyAFullIgnoreListLetsTheRequestGoOn) {
    using E = SslError::ErrorCode;
    struct Case {
        const char* name;
        const testsupport::TestCertificate& certificate;
        std::vector<E> ignore;
        std::vector<std::string> events;
    };
    // With an empty ignore list the codes are told before these two events. With a list that
    // covers only some of the errors, these two are all that arrives.
    const std::vector<std::string> handshakeFailed{"error SslHandshakeFailedError", "finished false"};
    const Case cases[] = {
        {"self-signed", selfSigned, {}, {"ssl 9", handshakeFailed[0], handshakeFailed[1]}},
        {"expired", expired, {}, {"ssl 6", handshakeFailed[0], handshakeFailed[1]}},
        {"wrong host", wrongHost, {}, {"ssl 22", handshakeFailed[0], handshakeFailed[1]}},
        {"expired for another host, both ignored", expiredWrongHost, {E::HostNameMismatch, E::CertificateExpired},
         {"finished true"}},
        {"expired for another host, one ignored", expiredWrongHost, {E::CertificateExpired}, handshakeFailed},
        {"self-signed, ignored", selfSigned, {E::SelfSignedCertificate}, {"finished true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OpenSslServer server(c.certificate);
        // The log is shared by all cases, so only an increase over this count says something about
        // the current one.
        const std::size_t partialWarnings = countLogged("[ HttpQuery ] one or more errors won't be ignored");
        auto query = platform->createQuery();
        Outcome outcome(*query);
        query->ignoreSslErrors(c.ignore);
        query->setUrl("https://localhost:" + std::to_string(server.port()) + "/");
        query->execute();
        if (c.events == std::vector<std::string>{"finished true"}) {
            // The request came through the handshake; the test answers it.
            ASSERT_TRUE(server.waitForLine("GET / HTTP/1.1", 10s)) << logText();
            server.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
        ASSERT_TRUE(runUntil([&] { return outcome.finished(); })) << logText();
        EXPECT_EQ(outcome.events, c.events);
        // Two cases ignore a single error, and for the self-signed certificate that one is enough.
        // Comparing addresses picks out the certificate with two faults, which works because the
        // table holds references.
        const bool partial = c.ignore.size() == 1 && &c.certificate == &expiredWrongHost;
        settle();
        // The warning is expected with an empty list too, as every error then remains. Only the
        // two cases that succeed must not add one.
        EXPECT_EQ(countLogged("[ HttpQuery ] one or more errors won't be ignored") > partialWarnings,
                  partial || c.ignore.empty());
    }
}

// A request that goes on after its SSL errors are ignored has not ended then;
// one that has ended does not keep a later wait waiting.
TEST_F(SslPolicyTest, WaitingReturnsWhenTheRequestEndsNotAtItsSslErrors) {
    testsupport::OpenSslServer server(selfSigned);
    auto query = platform->createQuery();
    Outcome outcome(*query);
    query->ignoreSslErrors({SslError::SelfSignedCertificate});
    query->setUrl("https://localhost:" + std::to_string(server.port()) + "/");
    query->execute();
    // Waiting while the SSL errors are reported and ignored.
    EXPECT_FALSE(query->waitForFinished(2000)) << "the answer has not come yet";
    ASSERT_TRUE(server.waitForLine("GET / HTTP/1.1", 10s)) << logText();
    EXPECT_TRUE(logged("[ HttpQuery ] matched errors: (\"The certificate is self-signed, and untrusted\")"));

    // The answer is held back until here, so the first wait could not have ended because of a
    // finished request.
    server.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_TRUE(query->waitForFinished(10000));
    // The outcome was posted before the wait returned.
    scheduler->advanceTicks(1);
    EXPECT_EQ(outcome.events, std::vector<std::string>{"finished true"});
    EXPECT_EQ(query->getStringResponse(), "ok");
    const auto start = std::chrono::steady_clock::now();
    // The request is already over, so this wait has to return at once instead of using up its 10
    // seconds.
    EXPECT_TRUE(query->waitForFinished(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
