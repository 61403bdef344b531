// A multipart/form-data answer of a file transfer: each part's payload up to
// the next delimiter, written as it arrives (a file part) or dropped, and
// the two bytes after each delimiter that tell whether another part follows.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/http/connection/FileTransferData.h"
#include "network/http/connection/MultipartText.h"

#include <algorithm>

namespace network {

namespace {

// A file part's payload is written once this much has gathered (or at its
// delimiter): the loop's owner polls it once a tick, and each write
// reports at the next poll.
constexpr std::size_t kPayloadPart = std::size_t(4) << 20;

}  // namespace

// Works in rounds: takes out of the buffer what is certain to be payload, then either goes on to
// the trail after the delimiter or reads more and starts another round. remainingSize counts the
// body bytes not yet consumed, buffered ones included, so it falls by exactly what each round
// consumes.
void AsyncHTTPConnection::ReceiveMultiPartBodyFromSocketStream(bool isFilePart, std::uint64_t remainingSize,
                                                               std::shared_ptr<AsyncHTTPResponseData> response,
                                                               FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    // The CRLF before the boundary is part of the delimiter. Searching for the boundary alone
    // would leave those two bytes at the end of the file.
    const std::string delimiter = "\r\n" + transfer->boundary;
    const std::string_view body = BufferedBody(buffer, remainingSize);
    const std::size_t found = body.find(delimiter);
    // Everything before the delimiter, or all that cannot begin it, is
    // payload: only those last bytes wait for the next read.
    const std::size_t payload =
        found != std::string_view::npos ? found : body.size() - DelimiterStartAtEnd(body, delimiter);
    if (isFilePart && payload != 0) {
        // Without a download file the payload stays in memory, so what has gathered and what is
        // about to be added are checked together before the copy is made.
        if (!transfer->writer && !WithinBodyLimit(response, transfer->payload.size() + payload, callback)) {
            return;
        }
        // body is a view into the receive buffer, so the bytes have to be copied before the
        // consume below.
        const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
        transfer->payload.insert_from_range(transfer->payload.end(), bytes, bytes + payload);
    }
    // With ten bytes buffered, no delimiter found and the last three able to begin one, payload
    // and consumed are both 7 and three bytes stay. With an eight-byte delimiter found at offset
    // 7, payload is 7 and consumed is 15.
    const std::size_t consumed = payload + (found != std::string_view::npos ? delimiter.size() : 0);
    buffer.consume(consumed);
    const std::uint64_t remaining = remainingSize - consumed;
    auto self = shared_from_this();
    if (found != std::string_view::npos) {
        // The flush comes before the trail is read, so one part's bytes are delivered before the
        // next part can add its own. For a part that is not a file nothing has gathered, and the
        // flush goes straight on.
        FlushMultiPartPayload(response, transfer, std::move(callback),
                              [self, remaining, response, transfer](Callback&& callback) {
                                  self->ReceiveMultiPartTrailFromSocketStream(remaining, response, transfer,
                                                                              std::move(callback));
                              });
        return;
    }
    // A step of its own because it runs either at once or after a flush. In the second case
    // reading resumes only when the write has finished, which keeps the writes in order and bounds
    // what is held in memory.
    MultiPartStage readMore = [self, isFilePart, remaining, response, transfer](Callback&& callback) {
        // Noted before the read, so the difference afterwards is what the read added. The total is
        // capped at downloadSize: at 990 of 1000, a read of 30 bytes is reported as 10.
        const std::uint64_t before = transfer->downloadedSize;
        self->ReadMoreMultiPart("Error while reading multi-part file transfer payload; reason: ", remaining,
                                response, transfer, std::move(callback),
                                [self, isFilePart, remaining, response, transfer, before](Callback&& callback) {
                                    // Progress follows the bytes received, not the bytes written,
                                    // so it is also reported while a part that is not a file is
                                    // being dropped.
                                    if (transfer->writer && transfer->downloadProgress) {
                                        transfer->downloadProgress({transfer->downloadSize, transfer->downloadedSize,
                                                                    transfer->downloadedSize - before, nullptr});
                                    }
                                    self->ReceiveMultiPartBodyFromSocketStream(isFilePart, remaining, response,
                                                                               transfer, std::move(callback));
                                });
    };
    if (transfer->payload.size() >= kPayloadPart) {
        FlushMultiPartPayload(response, transfer, std::move(callback), std::move(readMore));
        return;
    }
    readMore(std::move(callback));
}

// Hands the gathered payload over and then runs next: directly when there is nothing to write to
// the file, otherwise from the write's completion. After a failed write next does not run, and the
// transfer ends with TransferFailed.
void AsyncHTTPConnection::FlushMultiPartPayload(const std::shared_ptr<AsyncHTTPResponseData>& response,
                                                const FileTransfer& transfer, Callback&& callback,
                                                MultiPartStage next) {
    if (transfer->payload.empty()) {
        next(std::move(callback));
        return;
    }
    if (!transfer->writer) {
        // Without a download file the file parts come in the response.
        response->BodyParts().push_back(std::move(transfer->payload));
        // A moved-from buffer need not be empty, and the next round appends to this one and tests
        // its size, so it is replaced with a fresh one.
        transfer->payload = compression::ByteBuffer();
        next(std::move(callback));
        return;
    }
    auto self = shared_from_this();
    compression::ByteBuffer bytes = std::move(transfer->payload);
    transfer->payload = compression::ByteBuffer();
    WriteBytesToFile(std::move(bytes), transfer,
                     [self, next = std::move(next), callback = std::move(callback)](bool written) mutable {
                         if (!written) {
                             self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                             return;
                         }
                         next(std::move(callback));
                     });
}

// Runs with the delimiter just consumed. CRLF leads to another header block and "--" ends the
// parts; anything else, such as a space after the boundary, fails the transfer.
void AsyncHTTPConnection::ReceiveMultiPartTrailFromSocketStream(std::uint64_t remainingSize,
                                                                std::shared_ptr<AsyncHTTPResponseData> response,
                                                                FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    const std::string_view body = BufferedBody(buffer, remainingSize);
    // A body that ends inside these two bytes also comes here. With one byte remaining and that
    // byte buffered, ReadMoreMultiPart sees that nothing more is due and fails the transfer.
    if (body.size() < 2) {
        auto self = shared_from_this();
        ReadMoreMultiPart("Error while reading multi-part file transfer boundary string; reason: ", remainingSize,
                          response, transfer, std::move(callback),
                          [self, remainingSize, response, transfer](Callback&& callback) {
                              self->ReceiveMultiPartTrailFromSocketStream(remainingSize, response, transfer,
                                                                          std::move(callback));
                          });
        return;
    }
    const std::string trail(body.substr(0, 2));
    if (trail == "\r\n") {
        buffer.consume(2);
        ReceiveMultiPartHeadersFromSocketStream(remainingSize - 2, std::move(response), std::move(transfer),
                                                std::move(callback));
    } else if (trail == "--") {
        buffer.consume(2);
        DiscardMultiPartEpilogue(remainingSize - 2, std::move(response), std::move(transfer), std::move(callback));
    } else {
        _logger->error("Error while parsing multi-part file transfer boundary string");
        Reset(HTTPStatusCode::TransferFailed, std::move(callback));
    }
}

// Drops what follows the closing delimiter until Content-Length is used up, so that it is not
// taken for the start of a next answer. With 100 bytes remaining and 30 of them buffered, this
// round drops 30 and 70 are left to read.
void AsyncHTTPConnection::DiscardMultiPartEpilogue(std::uint64_t remainingSize,
                                                   std::shared_ptr<AsyncHTTPResponseData> response,
                                                   FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    const std::size_t buffered = BufferedBody(buffer, remainingSize).size();
    buffer.consume(buffered);
    const std::uint64_t remaining = remainingSize - buffered;
    if (remaining == 0) {
        EndMultiPart(std::move(response), std::move(transfer), std::move(callback));
        return;
    }
    // Tested only when a read is needed: an epilogue that is already buffered in full ends
    // normally even without a socket.
    if (!_socket) {
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    // The epilogue is never looked at, and a read that fails in it still
    // ends with the answer.
    auto self = shared_from_this();
    buffer.prepare(AsyncHTTPResponseData::kReceiveBufferLimit - buffer.size());
    AsyncRead(buffer, 1, std::move(callback),
              [self, remaining, response, transfer](const boost::system::error_code&, std::size_t bytes,
                                                    Callback&& callback) mutable {
                  // One read may bring bytes from beyond the body, so the count is held at
                  // downloadSize.
                  transfer->downloadedSize = std::min(transfer->downloadSize, transfer->downloadedSize + bytes);
                  if (bytes == 0) {
                      // What the failed read left is no part of a next answer.
                      response->RequireClose();
                      self->EndMultiPart(std::move(response), std::move(transfer), std::move(callback));
                      return;
                  }
                  // The new bytes are not yet taken off remaining: the next round subtracts them
                  // when it consumes them.
                  self->DiscardMultiPartEpilogue(remaining, std::move(response), std::move(transfer),
                                                 std::move(callback));
              });
}

void AsyncHTTPConnection::EndMultiPart(std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                       Callback&& callback) {
    // The file needs nothing more once it has had a write, and without a download file the parts
    // are already in the response.
    if (!transfer->writer || transfer->downloadStarted) {
        Reset(response, std::move(callback));
        return;
    }
    // No file part: the download file is still emptied, so it holds what
    // the answer carried for it, nothing.
    auto self = shared_from_this();
    // A count of zero leads to a real write only because downloadStarted is still false; after a
    // first write WriteFilePartToFile would skip it.
    WriteFilePartToFile(0, response, transfer,
                        [self, response, callback = std::move(callback)](bool written) mutable {
                            if (!written) {
                                self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                                return;
                            }
                            self->Reset(response, std::move(callback));
                        });
}

}  // namespace network
