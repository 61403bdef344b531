// The file manager's transfers over the Qt platform adapter against nginx
// over TLS from a test CA, which keeps each upload as a file named by its
// guid and serves it back: a large file up and down intact, with its
// progress, and a server error that calls nothing back.
#include "service/filemanager/FileManager.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

namespace quillon::service {
namespace {

using namespace std::chrono_literals;

// 200 MiB, or 209,715,200 bytes.
constexpr std::int64_t kLargeFile = 200LL * 1024 * 1024;

// Uploads are stored under the guid, and downloads of a guid served from
// there; /broken answers every request with 500.
const char* kTransferServer =
    "location = /ft/Transfer/Upload { client_max_body_size 0; dav_methods PUT; create_full_put_path on;\n"
    "  rewrite ^ /transfers/$arg_guid break; }\n"
    "location = /ft/Transfer/Download { rewrite ^ /transfers/$arg_guid break; }\n"
    "location /broken/ { return 500; }\n";

// Reads the file in pieces of 1 MiB, so the large file is not held in memory. The last read comes
// up short and sets the stream's end, and gcount says how many bytes of the buffer are new. A file
// that does not open gives the digest of no bytes.
std::string sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte comes first, then the low one: 0xa7 becomes "a7".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

// The fixed seed gives the same bytes in every run, so a failure can be repeated. Random words
// also leave no repeating pattern that could hide a swapped or doubled block.
void writeRandomFile(const std::string& path, std::int64_t size) {
    std::mt19937_64 random(51);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::int64_t written = 0; written < size;) {
        for (auto& word : block) {
            word = random();
        }
        // A block is 131,072 words of 8 bytes, 1 MiB. The last write is cut to what is left, so
        // sizes that are no multiple of a block come out exact.
        const auto bytes = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
        written += bytes;
    }
}

// The counts of every progress notification, which come on the adapter's
// thread.
class ProgressLog {
public:
    // The callback points to this log, so the log must outlive the transfer it is given to.
    IFileManager::ProgressCallback callback() {
        return [this](common::FileTransferProgressInfo progress) {
            std::lock_guard<std::mutex> lock(_mutex);
            _seen.push_back(progress);
        };
    }
    // Gives a copy made under the lock, so the test can walk through it while notifications still
    // come in.
    std::vector<common::FileTransferProgressInfo> seen() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _seen;
    }

private:
    mutable std::mutex _mutex;
    std::vector<common::FileTransferProgressInfo> _seen;
};

// Equal neighbours are allowed, a step back is not, and the last notification must carry the full
// size. The assertion returns from this helper alone, and keeps back() from being called on an
// empty list.
void expectRisingTo(const std::vector<common::FileTransferProgressInfo>& seen, std::int64_t total,
                    const std::string& path) {
    ASSERT_FALSE(seen.empty());
    for (std::size_t index = 1; index < seen.size(); ++index) {
        EXPECT_GE(seen[index].transferred, seen[index - 1].transferred) << index;
    }
    EXPECT_EQ(seen.back().transferred, total);
    EXPECT_EQ(seen.back().filePath, path);
}

class FileTransfersNginxTest : public ::testing::Test {
protected:
    // The path chooses the nginx location: /ft stores and serves files, /broken fails.
    std::unique_ptr<FileManager> make(const std::string& path) {
        return std::make_unique<FileManager>(*platform, nginx.url(path), common::ILogger::create("FileManager"));
    }
    // The scheduler runs on virtual time, so waiting means ticking it: a plain sleep would not run
    // what is queued on it.
    bool tickUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
        return testsupport::tickUntil(*scheduler, condition, limit);
    }

    testsupport::LogCapture capture{common::ILogger::Level::Debug};
    testsupport::TempDir folder;
    // The order of these members is needed: the settings use the folder, the platform uses the
    // scheduler and the credentials, and nginx uses the settings' server part. They are destroyed
    // in reverse.
    testsupport::PlatformNetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "service_filemanager_tests", "en");
    testsupport::NginxServer nginx{settings.server, kTransferServer};
};

TEST_F(FileTransfersNginxTest, ALargeFileGoesUpAndComesDownIntactWithRisingProgress) {
    const std::string source = folder.file("large.bin");
    writeRandomFile(source, kLargeFile);
    auto manager = make("/ft");
    std::vector<common::FileTransferInfo> prepared;
    manager->prepareFileSending(source, common::TransferType::Chat,
                                [&prepared](common::FileTransferInfo info) { prepared.push_back(info); });
    // Checked right after the call, without a tick: preparing calls back before it returns.
    ASSERT_EQ(prepared.size(), 1u);
    const std::string guid = prepared[0].guid;

    ProgressLog upload;
    int done = 0;
    manager->sendFile(
        guid,
        [&done, &guid](common::FileTransferInfo info) {
            EXPECT_EQ(info.guid, guid);
            ++done;
        },
        [](common::FileTransferInfo) { ADD_FAILURE() << "the upload failed"; }, upload.callback());
    ASSERT_TRUE(tickUntil([&] { return done > 0; }, 180s)) << nginx.errorLog();
    // The upload is compared as nginx stored it, under the guid from the query. It is an assertion
    // because the download below fetches this same file.
    ASSERT_EQ(sha256OfFile(nginx.root() + "/transfers/" + guid), sha256OfFile(source));
    expectRisingTo(upload.seen(), kLargeFile, source);

    ProgressLog download;
    const std::string target = folder.file("back.bin");
    manager->downloadFile(guid, target, download.callback());
    // A download has no callback for its end, so the end is read from two signs together: the last
    // progress has the full size, and the target file can be opened.
    ASSERT_TRUE(tickUntil([&] {
        const auto seen = download.seen();
        return !seen.empty() && seen.back().transferred == kLargeFile && std::ifstream(target).good();
    }, 180s)) << nginx.errorLog();
    EXPECT_EQ(sha256OfFile(target), sha256OfFile(source));
    expectRisingTo(download.seen(), kLargeFile, target);

    // A condition that stays false makes this tick for the whole 200 ms, time for a wrong second
    // call of onDone to show.
    tickUntil([] { return false; }, 200ms);
    EXPECT_EQ(done, 1) << "onDone once";
    // The requests were made one after the other, so the log's order is fixed: the upload first,
    // then the download.
    const auto uris = nginx.waitForAccessEntries(2);
    EXPECT_EQ(uris[0].method, "PUT");
    EXPECT_EQ(uris[0].uri, "/ft/Transfer/Upload?guid=" + guid);
    EXPECT_EQ(uris[1].uri, "/ft/Transfer/Download?guid=" + guid);
}

TEST_F(FileTransfersNginxTest, AServerErrorFailsTheUploadAndLeavesNoDownload) {
    // Both addresses then begin with /broken/, whose location answers 500 before any file is
    // touched.
    auto manager = make("/broken");
    std::vector<common::FileTransferInfo> prepared;
    manager->prepareFileSending(folder.write("small.txt", "hello"), common::TransferType::Chat,
                                [&prepared](common::FileTransferInfo info) { prepared.push_back(info); });
    ASSERT_EQ(prepared.size(), 1u);
    bool called = false;
    bool failed = false;
    manager->sendFile(
        prepared[0].guid, [&called](common::FileTransferInfo) { called = true; },
        [&failed](common::FileTransferInfo) { failed = true; }, {});
    const std::string target = folder.file("never.bin");
    // The guid was not stored on the server, but this does not matter here: the 500 comes for any
    // request below /broken/.
    manager->downloadFile(prepared[0].guid, target, {});
    ASSERT_EQ(nginx.waitForAccessEntries(2).size(), 2u);
    // Looks for a whole message, not a part. That keeps the upload's text apart from the
    // download's, which differs by the word PUT.
    const auto logged = [this](const std::string& message) {
        const auto messages = capture.sink().messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(tickUntil([&] {
        return logged("Error occurred during file transfer PUT request with error: InternalServerError") &&
               logged("Error occurred during file transfer request with error: InternalServerError");
    }));
    // The failure is waited for on its own, as the log message and the callback need not come in
    // the same tick.
    EXPECT_TRUE(tickUntil([&] { return failed; }));
    EXPECT_FALSE(called);
    // The body of the error answer must not end up in the target as if it were the file.
    EXPECT_FALSE(std::ifstream(target).good()) << "no file from a failed download";
}

}  // namespace
}  // namespace quillon::service
