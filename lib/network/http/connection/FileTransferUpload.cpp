// The upload body of a file transfer: the file read part after part,
// compressed on the way for a chunked gzip upload, framed as chunks for a
// chunked one, each part written before the next is taken (the reader reads
// it meanwhile).
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/async/AsyncService.h"
#include "network/conversion/ErrorText.h"
#include "network/http/connection/FileCompletionOnLoop.h"
#include "network/http/connection/FileTransferData.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace network {

namespace {

// Parts start at 64 KiB and grow with what was sent, up to 4 MiB. The
// reader reads the next part while this one is sent: the loop's owner polls
// it once a tick, and a read that is still under way when the part has gone
// reports only at the next poll, while one read ahead lets the next part go
// at once, so one tick moves as much as the socket takes.
constexpr std::uint64_t kFirstPartSize = 64u << 10;
constexpr std::uint64_t kLargestPartSize = 4u << 20;

unsigned long partSize(std::uint64_t uploaded) {
    return static_cast<unsigned long>(std::min(kLargestPartSize, std::max(kFirstPartSize, uploaded)));
}

// A part as it goes out: its bytes, written from where they lie, and the
// chunk framing around them; held by the write until it has completed.
struct FramedPart {
    std::string before;
    AsyncHTTPResponseData::Body bytes;
    std::string after;

    bool empty() const { return before.empty() && bytes.empty() && after.empty(); }
};

// A chunk's size line: lower-case hexadecimal, no leading zeros.
std::string sizeLine(std::size_t size) {
    char line[24];
    const int length = std::snprintf(line, sizeof(line), "%zx\r\n", size);
    return std::string(line, static_cast<std::size_t>(length));
}

}  // namespace

void AsyncHTTPConnection::ReadFilePartFromFile(std::uint64_t startSize,
                                               std::shared_ptr<AsyncHTTPRequestData> requestData,
                                               FileTransfer transfer, Callback&& callback) {
    auto self = shared_from_this();
    auto& reader = *transfer->reader;
    reader.Read(partSize(transfer->uploadedSize),
                OnEventLoop(_service->GetImplementation(),
                            [self, startSize, requestData, transfer, callback = std::move(callback)](
                                filesystem::IFileReader::StatusCode status,
                                filesystem::IFileReader::Buffer&& bytes) mutable {
                                self->OnFilePartRead(startSize, status, std::move(bytes), std::move(requestData),
                                                     std::move(transfer), std::move(callback));
                            }));
}

void AsyncHTTPConnection::OnFilePartRead(std::uint64_t startSize, int status, AsyncHTTPResponseData::Body&& bytes,
                                         std::shared_ptr<AsyncHTTPRequestData> requestData, FileTransfer transfer,
                                         Callback&& callback) {
    if (status >= filesystem::IFileReader::Error) {
        _logger->error("Error while reading input file for file transfer.");
        Reset(HTTPStatusCode::TransferFailed, std::move(callback));
        return;
    }
    bool last = status == filesystem::IFileReader::EndOfFile;
    if (!requestData->IsChunked()) {
        // The body is held to the Content-Length sent: bytes of a file that
        // grew since are not sent (the server would read them as a request
        // of their own), and a file that shrank fails the upload rather than
        // leave the server waiting.
        const std::uint64_t owed = transfer->uploadSize - transfer->uploadedSize;
        if (bytes.size() > owed) {
            bytes.resize(static_cast<std::size_t>(owed));
            last = true;
        }
        if (last && bytes.size() < owed) {
            _logger->error("%s", ("Error while reading input file for file transfer; reason: it ended after " +
                                  std::to_string(transfer->uploadedSize + bytes.size()) + " of its " +
                                  std::to_string(transfer->uploadSize) + " bytes")
                                     .c_str());
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
    }
    const std::uint64_t fileBytes = startSize + bytes.size();
    AsyncHTTPResponseData::Body part;
    if (transfer->gzipStream) {
        bool compressed = transfer->gzipStream->Process(bytes, part);
        if (last) {
            compressed = transfer->gzipStream->Finish(part) && compressed;
        }
        if (!compressed) {
            _logger->error("Error while compressing input file for file transfer.");
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
    } else {
        part = std::move(bytes);
    }
    WriteFilePartToSocketStream(last, fileBytes, std::move(part), std::move(requestData), std::move(transfer),
                                std::move(callback));
}

void AsyncHTTPConnection::WriteFilePartToSocketStream(bool lastPart, std::uint64_t fileBytes,
                                                      AsyncHTTPResponseData::Body&& part,
                                                      std::shared_ptr<AsyncHTTPRequestData> requestData,
                                                      FileTransfer transfer, Callback&& callback) {
    auto framed = std::make_shared<FramedPart>();
    framed->bytes = std::move(part);
    if (requestData->IsChunked()) {
        if (!framed->bytes.empty()) {
            framed->before = sizeLine(framed->bytes.size());
            framed->after = "\r\n";
        }
        if (lastPart) {
            framed->after += "0\r\n\r\n";
        }
    }
    transfer->uploadedSize += fileBytes;
    if (transfer->uploadProgress) {
        transfer->uploadProgress({transfer->uploadSize, transfer->uploadedSize, fileBytes,
                                  framed->bytes.empty() ? nullptr : framed->bytes.data()});
    }
    if (framed->empty()) {
        // Nothing for the body: straight on.
        if (lastPart) {
            ReceiveFile(std::move(transfer), std::move(callback));
        } else {
            ReadFilePartFromFile(0, std::move(requestData), std::move(transfer), std::move(callback));
        }
        return;
    }
    const WriteBuffers buffers{boost::asio::buffer(framed->before),
                               boost::asio::buffer(framed->bytes.data(), framed->bytes.size()),
                               boost::asio::buffer(framed->after)};
    auto self = shared_from_this();
    AsyncWrite(buffers, std::move(callback),
               [self, lastPart, framed, requestData, transfer](const boost::system::error_code& error, std::size_t,
                                                               Callback&& callback) mutable {
                   if (error) {
                       self->_logger->error("%s", ("Error while sending HTTP payload for file transfer; reason: " +
                                                   conversion::ErrorText(error))
                                                      .c_str());
                       self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                   } else if (lastPart) {
                       self->ReceiveFile(std::move(transfer), std::move(callback));
                   } else {
                       self->ReadFilePartFromFile(0, std::move(requestData), std::move(transfer),
                                                  std::move(callback));
                   }
               });
}

}  // namespace network
