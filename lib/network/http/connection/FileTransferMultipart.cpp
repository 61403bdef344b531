// A multipart/form-data answer of a file transfer: the prologue up to the
// first delimiter, and each part's header block. The parser never looks
// past the body's Content-Length and never waits for more than 64 KiB of a
// header block.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/conversion/ErrorText.h"
#include "network/http/connection/FileTransferData.h"
#include "network/http/connection/FileTransferHeadLines.h"
#include "network/http/connection/MultipartText.h"

#include <algorithm>

namespace network {

void AsyncHTTPConnection::ReceiveMultiPartFromSocketStream(std::uint64_t remainingSize,
                                                           std::shared_ptr<AsyncHTTPResponseData> response,
                                                           FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    const std::string_view body = BufferedBody(buffer, remainingSize);
    const std::size_t found = body.find(transfer->boundary);
    if (found != std::string_view::npos) {
        // The preamble and the delimiter, unseen.
        const std::size_t consumed = found + transfer->boundary.size();
        buffer.consume(consumed);
        ReceiveMultiPartTrailFromSocketStream(remainingSize - consumed, std::move(response), std::move(transfer),
                                              std::move(callback));
        return;
    }
    // What cannot begin the delimiter goes at once: a long preamble is
    // never held.
    const std::size_t dropped = body.size() - DelimiterStartAtEnd(body, transfer->boundary);
    buffer.consume(dropped);
    auto self = shared_from_this();
    ReadMoreMultiPart("Error while reading multi-part file transfer prologue; reason: ", remainingSize - dropped,
                      response, transfer, std::move(callback),
                      [self, remainingSize, dropped, response, transfer](Callback&& callback) {
                          self->ReceiveMultiPartFromSocketStream(remainingSize - dropped, response, transfer,
                                                                 std::move(callback));
                      });
}

void AsyncHTTPConnection::ReceiveMultiPartHeadersFromSocketStream(std::uint64_t remainingSize,
                                                                  std::shared_ptr<AsyncHTTPResponseData> response,
                                                                  FileTransfer transfer, Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    const std::string_view body = BufferedBody(buffer, remainingSize);
    // The block ends at the first empty line: one at its very start leaves
    // it empty.
    const std::size_t end =
        body.compare(0, 2, "\r\n") == 0 ? 2 : (body.size() < 2 ? std::string_view::npos : body.find("\r\n\r\n"));
    if (end == std::string_view::npos) {
        if (buffer.size() >= AsyncHTTPResponseData::kReceiveBufferLimit) {
            _logger->error("%s", ("Error while reading multi-part file transfer headers; reason: longer than " +
                                  std::to_string(AsyncHTTPResponseData::kReceiveBufferLimit) + " bytes")
                                     .c_str());
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
        auto self = shared_from_this();
        ReadMoreMultiPart("Error while reading multi-part file transfer headers; reason: ", remainingSize, response,
                          transfer, std::move(callback),
                          [self, remainingSize, response, transfer](Callback&& callback) {
                              self->ReceiveMultiPartHeadersFromSocketStream(remainingSize, response, transfer,
                                                                            std::move(callback));
                          });
        return;
    }
    // The lines end at the block's empty line, or earlier at a bare empty
    // line: what is counted is what they took.
    const std::size_t before = buffer.size();
    HTTPHeaderList headers;
    TakeTransferHeaderLines(buffer, headers);
    const std::size_t consumed = before - buffer.size();
    // Only the first Content-Disposition decides; a name in another letter
    // case, or "filename*=" alone, names no file.
    const bool isFilePart = headers.GetHeader("Content-Disposition").find("filename=") != std::string::npos;
    ReceiveMultiPartBodyFromSocketStream(isFilePart, remainingSize - consumed, std::move(response),
                                         std::move(transfer), std::move(callback));
}

void AsyncHTTPConnection::ReadMoreMultiPart(const char* failure, std::uint64_t remainingSize,
                                            const std::shared_ptr<AsyncHTTPResponseData>& response,
                                            const FileTransfer& transfer, Callback&& callback, MultiPartStage stage) {
    auto& buffer = response->ReceiveBuffer();
    if (remainingSize <= buffer.size()) {
        _logger->error("%s", (failure + std::string("the message runs past its Content-Length")).c_str());
        Reset(HTTPStatusCode::TransferFailed, std::move(callback));
        return;
    }
    // A read into a stream buffer takes only the room the buffer already
    // has (at least 512 bytes): give it all the room it may grow to.
    buffer.prepare(AsyncHTTPResponseData::kReceiveBufferLimit - buffer.size());
    AsyncRead(buffer, 1, std::move(callback),
              [self = shared_from_this(), failure, transfer, stage = std::move(stage)](
                  const boost::system::error_code& error, std::size_t bytes, Callback&& callback) {
                  if (bytes == 0) {
                      self->_logger->error("%s", (failure + conversion::ErrorText(error)).c_str());
                      self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                      return;
                  }
                  // Each byte of the body counts once for the progress.
                  transfer->downloadedSize = std::min(transfer->downloadSize, transfer->downloadedSize + bytes);
                  stage(std::move(callback));
              });
}

}  // namespace network
