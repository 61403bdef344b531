// The plain body of a file transfer: exactly Content-Length bytes, into the
// download file or, without one, into the response.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/async/AsyncService.h"
#include "network/conversion/ErrorText.h"
#include "network/conversion/StreamBufConversions.h"
#include "network/http/connection/FileCompletionOnLoop.h"
#include "network/http/connection/FileTransferData.h"

#include <boost/asio/error.hpp>

#include <algorithm>

namespace network {

namespace {

// The most one read brings, read straight into the part that is then
// written: the loop's owner polls it once a tick, and each part's write
// reports at the next poll, with no read meanwhile. The read goes on
// within a poll while the peer keeps sending, more than the kernel holds
// between two polls (its receive window, a few MiB), so a large part spends
// fewer polls on writes.
constexpr std::uint64_t kPartSize = std::uint64_t(16) << 20;

}  // namespace

void AsyncHTTPConnection::ProcessFilePart(std::uint64_t bytesToReceive, std::shared_ptr<AsyncHTTPResponseData> response,
                                          FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    // Bytes beyond the body stay buffered: the exit then closes the
    // connection rather than read them as the next answer.
    const std::uint64_t count = std::min<std::uint64_t>(buffer.size(), transfer->downloadSize - transfer->bodyTaken);
    transfer->bodyTaken += count;
    if (transfer->writer) {
        auto self = shared_from_this();
        WriteFilePartToFile(count, response, transfer,
                            [self, bytesToReceive, response, transfer, callback = std::move(callback)](
                                bool written) mutable {
                                if (!written) {
                                    self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                                    return;
                                }
                                self->ReceiveFilePartFromSocketStream(bytesToReceive, std::move(response),
                                                                      std::move(transfer), std::move(callback));
                            });
        return;
    }
    if (count != 0) {
        if (!WithinBodyLimit(response, count, callback)) {
            return;
        }
        response->BodyParts().push_back(conversion::StreamBufToByteBuffer(buffer, count));
    }
    ReceiveFilePartFromSocketStream(bytesToReceive, std::move(response), std::move(transfer), std::move(callback));
}

void AsyncHTTPConnection::WriteFilePartToFile(std::uint64_t count, std::shared_ptr<AsyncHTTPResponseData> response,
                                              FileTransfer transfer, FileWriteContinuation&& continuation) {
    if (count == 0 && transfer->downloadStarted) {
        continuation(true);
        return;
    }
    WriteBytesToFile(conversion::StreamBufToByteBuffer(response->ReceiveBuffer(), count), transfer,
                     std::move(continuation));
}

void AsyncHTTPConnection::WriteBytesToFile(AsyncHTTPResponseData::Body&& bytes, const FileTransfer& transfer,
                                           FileWriteContinuation&& continuation) {
    // The first write goes out even when it is empty: it empties (or makes)
    // the file, which then holds exactly the body.
    transfer->downloadStarted = true;
    // The pending write holds the transfer: its end would close the file
    // and stop the write.
    transfer->writer->Write(std::move(bytes),
                            OnEventLoop(_service->GetImplementation(),
                                        [transfer, continuation = std::move(continuation)](
                                            filesystem::IFileWriter::StatusCode status) {
                                            continuation(status == filesystem::IFileWriter::Success);
                                        }));
}

void AsyncHTTPConnection::ReceiveFilePartFromSocketStream(std::uint64_t bytesToReceive,
                                                          std::shared_ptr<AsyncHTTPResponseData> response,
                                                          FileTransfer transfer, Callback&& callback) {
    if (bytesToReceive == 0) {
        Reset(response, std::move(callback));
        return;
    }
    if (!_socket) {
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    // The length is known: a read of exactly what is left of it (or of one
    // part) never takes a byte of what follows the body.
    auto part = std::make_shared<AsyncHTTPResponseData::Body>(
        static_cast<std::size_t>(std::min(bytesToReceive, kPartSize)));
    auto self = shared_from_this();
    AsyncRead(boost::asio::mutable_buffer(part->data(), part->size()), std::move(callback),
              [self, bytesToReceive, part, response, transfer](const boost::system::error_code& error,
                                                               std::size_t bytes, Callback&& callback) mutable {
                  // The end of the stream after some bytes still delivers
                  // them; the next read then fails.
                  if (bytes == 0 || (error && error != boost::asio::error::eof)) {
                      self->_logger->error("%s", ("Error while reading HTTP payload for file transfer; reason: " +
                                                  conversion::ErrorText(error))
                                                     .c_str());
                      self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                      return;
                  }
                  part->resize(bytes);
                  self->TakeFilePart(bytesToReceive - bytes, std::move(*part), std::move(response),
                                     std::move(transfer), std::move(callback));
              });
}

void AsyncHTTPConnection::TakeFilePart(std::uint64_t bytesToReceive, AsyncHTTPResponseData::Body&& part,
                                       std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                       Callback&& callback) {
    const std::uint64_t size = part.size();
    transfer->downloadedSize += size;
    transfer->bodyTaken += size;
    if (!transfer->writer) {
        if (!WithinBodyLimit(response, size, callback)) {
            return;
        }
        response->BodyParts().push_back(std::move(part));
        ReceiveFilePartFromSocketStream(bytesToReceive, std::move(response), std::move(transfer), std::move(callback));
        return;
    }
    if (transfer->downloadProgress) {
        transfer->downloadProgress({transfer->downloadSize, transfer->downloadedSize, size, nullptr});
    }
    auto self = shared_from_this();
    WriteBytesToFile(std::move(part), transfer,
                     [self, bytesToReceive, response, transfer, callback = std::move(callback)](bool written) mutable {
                         if (!written) {
                             self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                             return;
                         }
                         self->ReceiveFilePartFromSocketStream(bytesToReceive, std::move(response),
                                                               std::move(transfer), std::move(callback));
                     });
}

}  // namespace network
