/*
 * Runs downloads of multipart answers against a scripted peer and checks which bytes end up in the
 * download file or the response body, which status comes back and what is logged. The part
 * builders make single parts, message joins them with delimiters, and answerSteps turns the result
 * into the peer's script, cut wherever a test wants separate writes. download plays that script to
 * a new connection and returns the outcome together with the file as it stands afterwards. The
 * last test swaps in its own file writer and checks a large body by digest.
 */
#include "FileTransferFixture.h"

#include "network/filesystem/IFileWriter.h"
#include "support/FileDigest.h"
#include "support/LogCount.h"

#include <openssl/evp.h>

namespace network {
namespace {

// Put into the target before each download. Finding it afterwards means the file was never
// replaced, while an empty file means it was replaced and nothing was kept.
const std::string kOld = "what the file held before";
const std::string kType = "multipart/form-data; boundary=XyZ";

// The payload ends without a line break, because the CRLF that message adds after it belongs to
// the next delimiter and must not reach the file.
std::string filePart(const std::string& payload, const std::string& name = "a.txt") {
    return "Content-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + payload;
}

std::string fieldPart(const std::string& value) {
    return "Content-Disposition: form-data; name=\"field\"\r\n\r\n" + value;
}

// The parts between delimiters of the boundary XyZ, closed by "--" and the
// epilogue.
std::string message(const std::vector<std::string>& parts, const std::string& epilogue = "") {
    std::string body;
    for (const std::string& part : parts) {
        body += "--XyZ\r\n" + part + "\r\n";
    }
    return body + "--XyZ--" + epilogue;
}

// The peer's steps: the request head read, then the answer's head and the
// body in the pieces given, each a write of its own.
std::vector<std::string> answerSteps(const std::string& type, const std::vector<std::string>& pieces,
                                     std::size_t length, const std::string& end = "close",
                                     const std::string& status = "200 OK") {
    std::vector<std::string> steps = {"head", "text:HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                                  "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"};
    for (const std::string& piece : pieces) {
        // The pause gives the client time to read the piece before, so a cut in the body is likely
        // to fall between two of its reads.
        steps.push_back("sleep:30");
        steps.push_back("text:" + piece);
    }
    steps.push_back(end);
    return steps;
}

class FileTransferMultipart : public FileTransferTest {
protected:
    struct Result {
        TransferOutcome outcome;
        std::string file;
    };

    Result download(const std::vector<std::string>& steps, bool toFile = true) {
        testsupport::StreamPeer peer(steps);
        const std::string target = _dir.write("down.bin", kOld);
        auto connection = owned();
        // A braced list is evaluated from left to right, so the transfer has returned before the
        // file is read.
        Result result{transfer(*connection, local(peer, "/file"), "", toFile ? target : ""),
                      testsupport::readFile(target)};
        return result;
    }
};

TEST_F(FileTransferMultipart, OnlyTheFilePartsPayloadsLandInTheFileInOrder) {
    // The first payload holds a CRLF and two dashes, the four bytes a delimiter starts with. They
    // must still be written as data once the blank after them fails to match the boundary.
    const std::string body = message({filePart("first payload\r\n-- not a delimiter"), fieldPart("a field"),
                                      filePart("second payload", "b.txt")},
                                     "\r\n");
    const Result whole = download(answerSteps(kType, {body}, body.size()));
    EXPECT_EQ(whole.outcome.calls, 1);
    EXPECT_EQ(whole.outcome.status, 200);
    EXPECT_EQ(whole.file, "first payload\r\n-- not a delimiter" "second payload");
    EXPECT_EQ(whole.outcome.body, "");

    // Split at every position of the delimiter after the first payload.
    const std::size_t delimiter = body.find("\r\n--XyZ\r\nContent-Disposition: form-data; name=\"field\"");
    // The delimiter "\r\n--XyZ" has 7 bytes, so the 8 cuts run from just before its CR to just
    // after its Z. At delimiter + 3 the first piece ends in "\r\n-", which must be neither written
    // as payload nor forgotten before the second piece brings "-XyZ".
    for (std::size_t at = delimiter; at <= delimiter + 7; ++at) {
        const Result split = download(answerSteps(kType, {body.substr(0, at), body.substr(at)}, body.size()));
        EXPECT_EQ(split.outcome.status, 200) << at;
        EXPECT_EQ(split.file, whole.file) << at;
    }
}

TEST_F(FileTransferMultipart, WhatAPartsHeadersSayDecidesWhetherItIsKept) {
    std::string fortyLines;
    // This makes 39 lines; the disposition added in the table is the fortieth, behind all the
    // others.
    for (int line = 1; line < 40; ++line) {
        fortyLines += "X-Line-" + std::to_string(line) + ": " + std::to_string(line) + "\r\n";
    }
    struct Case {
        std::string name;
        std::string body;
        std::string file;
    };
    // A part is kept when its first Content-Disposition has a parameter spelled exactly filename;
    // FileName and filename* do not count. Dropping a part is no error, so rows with an empty file
    // still expect 200. In the preamble row "--Xy" is only the start of a delimiter, and
    // everything before the first "--XyZ" is skipped.
    const std::vector<Case> cases = {
        {"an empty payload", message({filePart("")}), ""},
        {"no parts", "--XyZ--", ""},
        {"a preamble that looks like parts",
         "--Xy\r\n" + filePart("fake") + "\r\n" + message({filePart("real")}), "real"},
        {"content-disposition in lower case",
         message({"content-disposition: attachment; filename=x\r\n\r\nlower"}), "lower"},
        {"FileName= alone", message({"Content-Disposition: attachment; FileName=x\r\n\r\ncased"}), ""},
        {"filename*= alone",
         message({"Content-Disposition: attachment; filename*=UTF-8''x\r\n\r\nstarred"}), ""},
        {"two dispositions, the first decides",
         message({"Content-Disposition: form-data; name=f\r\nContent-Disposition: attachment; "
                  "filename=x\r\n\r\nsecond"}),
         ""},
        {"40 header lines", message({fortyLines + "Content-Disposition: attachment; filename=x\r\n\r\nforty"}),
         "forty"},
        {"a header block that is only the blank line", message({"\r\nno headers", filePart("after")}), "after"},
    };
    for (const Case& row : cases) {
        const Result result = download(answerSteps(kType, {row.body}, row.body.size()));
        EXPECT_EQ(result.outcome.calls, 1) << row.name;
        EXPECT_EQ(result.outcome.status, 200) << row.name;
        EXPECT_EQ(result.file, row.file) << row.name;
    }
    // A header block is not waited for past 64 KiB.
    const std::string endless = message({"X-Long: " + std::string(70 * 1024, 'h') + "\r\n\r\nlong"});
    const Result capped = download(answerSteps(kType, {endless}, endless.size()));
    EXPECT_EQ(capped.outcome.status, 5);
    EXPECT_TRUE(_log.sink().waitForMessage(
        "Error while reading multi-part file transfer headers; reason: longer than 65536 bytes"));
}

TEST_F(FileTransferMultipart, TheTrailAfterADelimiterEndsOrGoesOnOrFails) {
    const std::string parts = message({filePart("data")});
    const std::string open = parts.substr(0, parts.size() - 2);  // up to the last delimiter, without "--"
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        std::size_t length;
        std::string end;
        int status;
        std::string file;
        std::string logged;
    };
    // After a delimiter two bytes decide: "--" ends the message, CRLF begins another part, and the
    // blank row's " \r" is an error. Once "--" is read the result stands, even if the peer closes
    // after 5 of the 10 bytes of "\r\nepilogue". In the last row the length less 5 stops just
    // before "XyZ--", inside the delimiter, and the file is left alone.
    const std::vector<Case> cases = {
        {"no epilogue", {parts}, parts.size(), "waitclose", 200, "data", ""},
        {"a buffered epilogue", {parts + "\r\nepilogue"}, parts.size() + 10, "waitclose", 200, "data", ""},
        {"a partly buffered epilogue", {parts + "\r\nepi", "logue"}, parts.size() + 10, "waitclose", 200, "data",
         ""},
        {"the peer closing in the epilogue", {parts + "\r\nepi"}, parts.size() + 10, "close", 200, "data", ""},
        {"one byte buffered after the delimiter", {open + "-", "-"}, parts.size(), "waitclose", 200, "data", ""},
        {"the peer closing after a delimiter", {open}, parts.size(), "close", 5, "data",
         "Error while reading multi-part file transfer boundary string; reason: "},
        {"a blank after the boundary", {open + " \r\n"}, open.size() + 3, "close", 5, "data",
         "Error while parsing multi-part file transfer boundary string"},
        {"a message running past its Content-Length", {parts}, parts.size() - 5, "close", 5, kOld,
         "Error while reading multi-part file transfer payload; reason: the message runs past its Content-Length"},
    };
    for (const Case& row : cases) {
        const Result result = download(answerSteps(kType, row.pieces, row.length, row.end));
        EXPECT_EQ(result.outcome.calls, 1) << row.name;
        EXPECT_EQ(result.outcome.status, row.status) << row.name;
        EXPECT_EQ(result.file, row.file) << row.name;
        if (!row.logged.empty()) {
            EXPECT_TRUE(_log.sink().waitForMessage(row.logged, std::chrono::seconds(1))) << row.name;
        }
    }
}

TEST_F(FileTransferMultipart, TheBoundaryParameterIsReadAsMultipartMessagesWriteIt) {
    struct Case {
        std::string type;
        std::string boundary;
        bool valid;
    };
    // A quoted value may hold semicolons and blanks, and the parameter's name matches in upper
    // case too. Multipart messages limit a boundary to 70 characters, so 71 is refused just as an
    // empty or absent one is.
    const std::vector<Case> cases = {
        {"multipart/form-data; boundary=\"quoted; with blanks\"", "quoted; with blanks", true},
        {"multipart/form-data; boundary=XyZ; charset=utf-8", "XyZ", true},
        {"multipart/form-data;charset=utf-8;BOUNDARY=XyZ", "XyZ", true},
        {"multipart/form-data; boundary=", "", false},
        {"multipart/form-data; boundary=\"\"", "", false},
        {"multipart/form-data", "", false},
        {"multipart/form-data; boundary=" + std::string(71, 'b'), "", false},
    };
    for (const Case& row : cases) {
        const std::string body = "--" + row.boundary + "\r\n" + filePart("payload") + "\r\n--" + row.boundary + "--";
        const Result result = download(answerSteps(row.type, {body}, body.size()));
        EXPECT_EQ(result.outcome.status, row.valid ? 200 : 5) << row.type;
        // A refused boundary leaves kOld in place, so the check has to come before the target is
        // replaced.
        EXPECT_EQ(result.file, row.valid ? "payload" : kOld) << row.type;
    }
    _log.stop();
    // One error is expected for each of the four invalid rows, none for the valid ones.
    EXPECT_EQ(testsupport::countLogged(_log.sink(), common::ILogger::Level::Error,
                                       "Missing HTTP multi-part boundary string"),
              4u);
}

TEST_F(FileTransferMultipart, WithoutADownloadFileTheFilePartsComeInTheResponse) {
    const std::string body = message({filePart("one "), fieldPart("dropped"), filePart("two")});
    const Result result = download(answerSteps(kType, {body}, body.size()), false);
    EXPECT_EQ(result.outcome.status, 200);
    EXPECT_EQ(result.outcome.body, "one two");
    EXPECT_EQ(result.file, kOld);

    // A 204 has no body to take apart.
    const Result noContent = download(answerSteps(kType, {}, 0, "close", "204 No Content"));
    EXPECT_EQ(noContent.outcome.status, 204);
    // The download file is still emptied, although no body follows the head.
    EXPECT_EQ(noContent.file, "");
}

// A writer that keeps only what it needs to check a large download: the
// size of each write and the digest of all bytes.
class DigestingWriter final : public filesystem::IFileWriter {
public:
    DigestingWriter() : _context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(_context, EVP_sha256(), nullptr); }
    ~DigestingWriter() override { EVP_MD_CTX_free(_context); }

    bool Open(const boost::filesystem::path&) override { return true; }
    bool Close() override { return true; }
    void Write(Buffer&& bytes, Callback&& callback) override {
        EVP_DigestUpdate(_context, bytes.data(), bytes.size());
        total += bytes.size();
        largest = std::max<std::uint64_t>(largest, bytes.size());
        ++writes;
        // Success is reported from inside Write, before it returns, so the caller has to cope with
        // its next step starting within this call.
        callback(Success);
    }
    // Finalising ends the digest: call this once, after the last Write, because the context takes
    // no further bytes without a new initialisation.
    std::string digest() {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(_context, value, &length);
        return testsupport::hexOf(std::string(reinterpret_cast<const char*>(value), length));
    }

    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    std::uint64_t writes = 0;

private:
    EVP_MD_CTX* _context;
};

TEST_F(FileTransferMultipart, ALargeFilePartIsWrittenAsItArrivesNeverHeldWhole) {
    // The benchmark takes a gigabyte through; a quarter of one shows it here.
    const std::uint64_t size = std::uint64_t(256) << 20;
    const std::string before = "--XyZ\r\n" + filePart("");
    const std::string after = "\r\n--XyZ--\r\n";
    testsupport::StreamPeer peer({"head",
                                  "text:HTTP/1.1 200 OK\r\nContent-Type: " + kType + "\r\nContent-Length: " +
                                      std::to_string(before.size() + size + after.size()) + "\r\n\r\n" + before,
                                  "send:" + std::to_string(size), "text:" + after, "waitclose"});
    auto writer = std::make_shared<DigestingWriter>();
    auto connection = owned();
    // The opener hands out the writer the test also holds, so its counters can be read after the
    // transfer.
    connection->SetFileOpeners({nullptr, [writer](std::shared_ptr<AsyncService>) { return writer; }});
    const auto outcome = transfer(*connection, local(peer, "/file"), "", _dir.file("unused.bin"), nullptr,
                                  std::chrono::seconds(120));
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(writer->total, size);
    // Parts of a few MiB, each written once it has gathered.
    EXPECT_LE(writer->largest, (std::uint64_t(4) << 20) + 65536);
    EXPECT_GT(writer->writes, 50u);
    // The stream peer's digits 0123456789 over and over.
    EVP_MD_CTX* expected = EVP_MD_CTX_new();
    EVP_DigestInit_ex(expected, EVP_sha256(), nullptr);
    std::string digits;
    for (int i = 0; i < (1 << 16); ++i) {
        digits += "0123456789";
    }
    // The block has 655360 bytes, a multiple of 10, so repeating it carries on the digits without
    // a seam. 256 MiB is 409 whole blocks and 393216 bytes; the minimum cuts the last update to
    // that rest.
    for (std::uint64_t at = 0; at < size; at += digits.size()) {
        EVP_DigestUpdate(expected, digits.data(), static_cast<std::size_t>(std::min<std::uint64_t>(digits.size(), size - at)));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(expected, value, &length);
    EVP_MD_CTX_free(expected);
    EXPECT_EQ(writer->digest(), testsupport::hexOf(std::string(reinterpret_cast<const char*>(value), length)));
    // Progress, once per read, never past the whole.
    ASSERT_FALSE(outcome.downloads.empty());
    EXPECT_LE(outcome.downloads.back().transferred, outcome.downloads.back().total);
    EXPECT_GT(outcome.downloads.back().transferred, size - (std::uint64_t(1) << 20));
}

}  // namespace
}  // namespace network
