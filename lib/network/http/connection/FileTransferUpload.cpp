// The upload body of a file transfer: the file read part after part,
// compressed on the way for a chunked gzip upload, framed as chunks for a
// chunked one, each part written before the next is read.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/async/AsyncService.h"
#include "network/conversion/ErrorText.h"
#include "network/http/connection/FileCompletionOnLoop.h"
#include "network/http/connection/FileTransferData.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace network {

namespace {

// Parts start at 64 KiB and grow with what was sent, up to 4 MiB: the
// loop's owner polls it once a tick and each read reports at the next poll,
// so a large file goes in parts of what one tick can move.
constexpr std::uint64_t kFirstPartSize = 64u << 10;
constexpr std::uint64_t kLargestPartSize = 4u << 20;

unsigned long partSize(std::uint64_t uploaded) {
    return static_cast<unsigned long>(std::min(kLargestPartSize, std::max(kFirstPartSize, uploaded)));
}

void append(boost::asio::streambuf& buffer, const void* data, std::size_t size) {
    if (size != 0) {
        buffer.sputn(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
}

void append(boost::asio::streambuf& buffer, const char* text) {
    append(buffer, text, std::char_traits<char>::length(text));
}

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
    auto& buffer = requestData->SendBuffer();
    if (requestData->IsChunked()) {
        if (!part.empty()) {
            append(buffer, sizeLine(part.size()).c_str());
            append(buffer, part.data(), part.size());
            append(buffer, "\r\n");
        }
        if (lastPart) {
            append(buffer, "0\r\n\r\n");
        }
    } else {
        append(buffer, part.data(), part.size());
    }
    transfer->uploadedSize += fileBytes;
    if (transfer->uploadProgress) {
        transfer->uploadProgress(
            {transfer->uploadSize, transfer->uploadedSize, fileBytes, part.empty() ? nullptr : part.data()});
    }
    if (buffer.size() == 0) {
        // Nothing for the body: straight on.
        if (lastPart) {
            ReceiveFile(std::move(transfer), std::move(callback));
        } else {
            ReadFilePartFromFile(0, std::move(requestData), std::move(transfer), std::move(callback));
        }
        return;
    }
    auto self = shared_from_this();
    AsyncWrite(buffer, std::move(callback),
               [self, lastPart, requestData, transfer](const boost::system::error_code& error, std::size_t,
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
