#pragma once

#include "HTTPConnectionFixture.h"

#include "macos/SystemFolders.h"
#include "support/HexText.h"
#include "support/RecordingSink.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace network {

// File transfers of HTTP connections against the scripted stream peer,
// nginx and squid, with the system's temporary folder a test folder of its
// own (where the compressed copy of an upload lands).
class FileTransferTest : public HTTPConnectionTest {
protected:
    using Progress = IHTTPConnection::TransferProgressData;

    // One progress call.
    struct ProgressRecord {
        std::uint64_t total = 0;
        std::uint64_t transferred = 0;
        std::uint64_t part = 0;
        // Whether it pointed at the part's bytes as sent.
        bool hasData = false;
        // The download file's size at the call (0 without a file).
        std::uint64_t onDisk = 0;
    };

    // What the callbacks of one transfer received.
    struct TransferOutcome : Outcome {
        // The callback ran before TransferFile returned.
        bool calledInside = false;
        bool returned = false;
        // Where the callback ran.
        std::thread::id thread;
        std::vector<ProgressRecord> uploads;
        std::vector<ProgressRecord> downloads;
    };

    FileTransferTest() : _previousTemporary(macos::temporaryDirectory()) {
        std::filesystem::create_directories(_temporary);
        macos::setTemporaryDirectory(_temporary);
    }
    ~FileTransferTest() override { macos::setTemporaryDirectory(_previousTemporary); }

    static IHTTPConnection::ProgressCallback recording(std::shared_ptr<TransferOutcome> outcome, bool upload,
                                                       std::string download = "") {
        return [outcome, upload, download](const Progress& progress) {
            std::error_code error;
            const std::uintmax_t onDisk = download.empty() ? 0 : std::filesystem::file_size(download, error);
            (upload ? outcome->uploads : outcome->downloads)
                .push_back({progress.totalSize, progress.transferredSize, progress.partSize,
                            progress.partData != nullptr, error ? 0 : static_cast<std::uint64_t>(onDisk)});
        };
    }

    // Starts a transfer on any IHTTPConnection (a connection or a pool
    // handle) and records every call of its callbacks.
    std::shared_ptr<TransferOutcome> start(IHTTPConnection& connection, const std::string& url,
                                           const std::string& upload, const std::string& download,
                                           std::unique_ptr<IHTTPRequest> made = nullptr) {
        auto outcome = std::make_shared<TransferOutcome>();
        connection.TransferFile(
            url, upload, download, made ? std::move(made) : connection.CreateRequest(),
            [outcome](HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) {
                ++outcome->calls;
                outcome->calledInside = outcome->calledInside || !outcome->returned;
                outcome->thread = std::this_thread::get_id();
                outcome->status = status;
                if (response) {
                    outcome->body = testsupport::textOf(response->FetchBody());
                }
                outcome->response = std::move(response);
            },
            recording(outcome, true), recording(outcome, false, download));
        outcome->returned = true;
        return outcome;
    }

    // Transfers, polls until the callback has run and a little longer, so
    // that a second call would be seen too.
    TransferOutcome transfer(IHTTPConnection& connection, const std::string& url, const std::string& upload,
                             const std::string& download, std::unique_ptr<IHTTPRequest> made = nullptr,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto outcome = start(connection, url, upload, download, std::move(made));
        EXPECT_TRUE(poll([&] { return outcome->calls > 0; }, limit)) << url;
        pollFor(std::chrono::milliseconds(30));
        return std::move(*outcome);
    }

    static std::unique_ptr<IHTTPRequest> withHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
        auto made = std::make_unique<AsyncHTTPRequest>();
        for (const auto& [name, value] : headers) {
            made->AddHeader(name, value);
        }
        return made;
    }

    // The bytes of the next request head a "head" step reports; empty when
    // none comes.
    static std::string head(testsupport::StreamPeer& peer) {
        for (;;) {
            const auto line = peer.readLine(std::chrono::seconds(5));
            if (!line || *line == "HEAD NONE") {
                return "";
            }
            if (line->rfind("HEAD ", 0) == 0) {
                return testsupport::bytesOfHex(line->substr(5));
            }
        }
    }

    // The body the next "body" step reports, as sent; cut tells whether
    // the connection ended first.
    static std::string body(testsupport::StreamPeer& peer, bool* cut = nullptr) {
        for (;;) {
            const auto line = peer.readLine(std::chrono::seconds(20));
            if (!line) {
                return "";
            }
            if (line->rfind("BODY", 0) == 0) {
                const bool whole = line->rfind("BODY CUT", 0) != 0;
                if (cut != nullptr) {
                    *cut = !whole;
                }
                return testsupport::bytesOfHex(line->substr(whole ? 5 : 9));
            }
        }
    }

    // The compressed copies left in the temporary folder.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_temporary)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    testsupport::LogCapture _log;
    std::string _temporary = _dir.file("tmp");
    std::string _previousTemporary;
};

}  // namespace network
