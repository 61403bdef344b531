// Receiving an answer: the status line, the header block, the choice of
// how the body ends, a body of known length, and the exit with the response.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "network/conversion/StreamBufConversions.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/DecodedHTTPResponse.h"
#include "network/http/PlainHTTPResponse.h"
#include "network/http/connection/BufferedLines.h"
#include "network/http/connection/HTTPCloseStrategy.h"
#include "network/http/connection/ReceivedDataLog.h"
#include "network/http/connection/ResponseBodyPlan.h"
#include "network/url/URLForLog.h"

#include <boost/asio/error.hpp>

namespace network {

namespace {

// A read until a delimiter that filled the receive buffer to its limit
// without finding it.
bool overLimit(const boost::system::error_code& error) {
    return error == boost::asio::error::not_found;
}

// What filled the receive buffer to its limit: the error, and what came
// for the debug log.
void logOverLimit(const common::ILogger& logger, const std::string& what, const URL& url,
                  boost::asio::streambuf& buffer) {
    logger.error("%s", (what + " from <" + URLForLog(url) + "> is longer than " +
                        std::to_string(AsyncHTTPResponseData::kReceiveBufferLimit) + " bytes")
                           .c_str());
    logger.debug("%s", ReceivedDataLogLine(buffer).c_str());
}

}  // namespace

void AsyncHTTPConnection::ReceiveResponseStatusLine(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                                    std::shared_ptr<AsyncHTTPResponseData> response, bool reused,
                                                    Callback&& callback) {
    auto self = shared_from_this();
    auto& buffer = response->ReceiveBuffer();
    AsyncReadUntil(
        buffer, "\r\n", std::move(callback),
        [self, url, request, response, reused](const boost::system::error_code& error, std::size_t bytes,
                                               Callback&& callback) {
            if (!error && bytes > 0) {
                if (!response->ParseStatusLine()) {
                    self->Reset(HTTPStatusCode::StatusLineMalformed, std::move(callback));
                    return;
                }
                self->ReceiveResponse(url, request, response, std::move(callback));
                return;
            }
            // A reused socket that the server had closed answers nothing at
            // all: one reconnect and resend. Once any byte came back, the
            // server took the request, and it is not sent twice.
            if (self->MayRetry(reused, error) && response->ReceiveBuffer().size() == 0) {
                self->RetryAfterFailure(url, request, std::move(callback));
                return;
            }
            if (overLimit(error)) {
                logOverLimit(*self->_logger, "The status line", url, response->ReceiveBuffer());
                self->Reset(HTTPStatusCode::StatusLineMalformed, std::move(callback));
                return;
            }
            self->LogFailure("Error while receiving HTTP headers; reason: ", error, response->ReceiveBuffer());
            self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
        });
}

void AsyncHTTPConnection::ReceiveResponse(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                          std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback) {
    auto self = shared_from_this();
    ReadLineBlock(response, std::move(callback), "Error while reading HTTP headers; reason: ",
                  [self, url, request, response](Callback&& callback) {
                      self->OnHeaderBlock(url, request, response, std::move(callback));
                  });
}

void AsyncHTTPConnection::ReadLineBlock(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback,
                                        const char* failure, std::function<void(Callback&&)> complete) {
    auto& buffer = response->ReceiveBuffer();
    if (StartsWithLineEnd(buffer)) {
        complete(std::move(callback));
        return;
    }
    // With fewer than two bytes it is not yet known whether the block is
    // the empty line alone: read its first line, then look again.
    const bool firstLine = buffer.size() < 2;
    auto self = shared_from_this();
    AsyncReadUntil(buffer, firstLine ? "\r\n" : "\r\n\r\n", std::move(callback),
                   [self, response, failure, firstLine, complete = std::move(complete)](
                       const boost::system::error_code& error, std::size_t bytes, Callback&& callback) mutable {
                       if (!error && bytes > 0) {
                           if (firstLine) {
                               self->ReadLineBlock(response, std::move(callback), failure, std::move(complete));
                           } else {
                               complete(std::move(callback));
                           }
                           return;
                       }
                       if (overLimit(error)) {
                           logOverLimit(*self->_logger, "The header block", response->GetURL(),
                                        response->ReceiveBuffer());
                       } else {
                           self->LogFailure(failure, error, response->ReceiveBuffer());
                       }
                       self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                   });
}

void AsyncHTTPConnection::OnHeaderBlock(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                        std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback) {
    response->ParseHeaders();
    for (const std::string& value : response->GetHeaders().GetHeaders("Set-Cookie")) {
        _cookies->Set(value, response->GetURL());
    }
    const std::uint32_t status = response->GetStatus();
    if (status >= 100 && status < 200 && status != 101) {
        // An interim answer (100 Continue that nobody asked for, 103 Early
        // Hints): the final answer follows it.
        _logger->debug("Interim HTTP answer %u skipped", status);
        response->DiscardInterimResponse();
        ReceiveResponseStatusLine(url, std::move(request), std::move(response), false, std::move(callback));
        return;
    }

    const ResponseBodyPlan plan =
        PlanResponseBody(status, response->GetHeaders(), response->IsConnect(), response->IsHead());
    if (plan.closeAfter) {
        response->RequireClose();
    }
    auto& buffer = response->ReceiveBuffer();
    using Mode = ResponseBodyPlan::Mode;
    switch (plan.mode) {
        case Mode::None:
            Reset(response, std::move(callback));
            return;
        case Mode::HandOver:
            // These bytes belong to the protocol the socket carries next.
            if (buffer.size() != 0) {
                response->BodyParts().push_back(conversion::StreamBufToByteBuffer(buffer));
            }
            Reset(response, std::move(callback));
            return;
        case Mode::FixedSize:
            ReadFixedSizeContent(response, plan.length, std::move(callback));
            return;
        case Mode::Chunked:
            ReadChunkedContent(response, std::move(callback));
            return;
        case Mode::UntilClose:
            // The bytes that came with the headers are the body's first.
            ReadVariableSizeContent(response, std::move(callback));
            return;
        case Mode::BadLength:
            break;
    }
    _logger->error("%s", ("Invalid Content-Length \"" +
                          common::foreignTextForLog(response->GetHeaders().GetHeader("Content-Length")) +
                          "\" in the answer from <" + URLForLog(url) + ">")
                             .c_str());
    Reset(HTTPStatusCode::TransferFailed, std::move(callback));
}

void AsyncHTTPConnection::ReadFixedSizeContent(std::shared_ptr<AsyncHTTPResponseData> response,
                                               std::uint64_t length, Callback&& callback) {
    if (!WithinBodyLimit(response, length, callback)) {
        return;
    }
    auto& buffer = response->ReceiveBuffer();
    const std::size_t buffered = buffer.size();
    if (buffered >= length) {
        // Bytes past the length stay unread: the exit closes the connection
        // rather than read them as the next answer.
        if (length != 0) {
            response->BodyParts().push_back(conversion::StreamBufToByteBuffer(buffer, length));
        }
        Reset(response, std::move(callback));
        return;
    }
    // One part of the whole length, read straight into: the body is held
    // once, whatever its size.
    AsyncHTTPResponseData::Body body(static_cast<std::size_t>(length));
    conversion::StreamBufTake(buffer, body.data(), buffered);
    response->BodyParts().push_back(std::move(body));
    const std::size_t remaining = static_cast<std::size_t>(length) - buffered;
    auto self = shared_from_this();
    AsyncRead(boost::asio::mutable_buffer(response->BodyParts().back().data() + buffered, remaining),
              std::move(callback),
              [self, response, remaining](const boost::system::error_code& error, std::size_t bytes,
                                          Callback&& callback) {
                  if (!error || (error == boost::asio::error::eof && bytes == remaining)) {
                      self->Reset(response, std::move(callback));
                      return;
                  }
                  self->LogFailure("Error while reading content of fixed size; reason: ", error,
                                   response->ReceiveBuffer());
                  self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
              });
}

bool AsyncHTTPConnection::WithinBodyLimit(const std::shared_ptr<AsyncHTTPResponseData>& response,
                                          std::uint64_t more, Callback& callback) {
    const std::uint64_t held = response->BodySize();
    if (more <= _maxBodySize && held <= _maxBodySize - more) {
        return true;
    }
    _logger->error("%s", ("The body of the answer from <" + URLForLog(response->GetURL()) +
                          "> is longer than the limit of " + std::to_string(_maxBodySize) + " bytes")
                             .c_str());
    Reset(HTTPStatusCode::TransferFailed, std::move(callback));
    return false;
}

void AsyncHTTPConnection::Reset(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback) {
    // Unread bytes left behind a complete answer are no answer to the next
    // request: the connection cannot carry another exchange.
    const bool close = HTTPCloseStrategy()(response->IsConnect(), response->GetVersion(),
                                           static_cast<int>(response->GetStatus()), response->GetHeaders()) ||
                       response->IsCloseRequired() || response->ReceiveBuffer().size() != 0;
    if (!close) {
        Deliver(response, std::move(callback));
        return;
    }
    auto self = shared_from_this();
    AsyncClose([self, response, callback = std::move(callback)]() mutable {
        self->Deliver(response, std::move(callback));
    });
}

void AsyncHTTPConnection::Deliver(const std::shared_ptr<AsyncHTTPResponseData>& response, Callback&& callback) {
    IHTTPResponse::Body body = conversion::BufferSequenceToContiguousBuffer(std::move(response->BodyParts()));
    const HTTPStatusCode status(static_cast<int>(response->GetStatus()));
    HTTPHeaderList headers = response->TakeHeaders();
    _pendingRequest = false;
    const bool encoded = !headers.GetHeader("Content-Encoding").empty();
    std::unique_ptr<IHTTPResponse> delivered = std::make_unique<PlainHTTPResponse>(std::move(headers), std::move(body));
    if (encoded) {
        // The limit holds for the body as the caller gets it.
        auto decoded = std::make_unique<DecodedHTTPResponse>(std::move(delivered), _maxBodySize);
        if (decoded->TooLarge()) {
            _logger->error("%s", ("The decoded body of the answer from <" + URLForLog(response->GetURL()) +
                                  "> is longer than the limit of " + std::to_string(_maxBodySize) + " bytes")
                                     .c_str());
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
        if (decoded->Damaged()) {
            // Handed on, the raw bytes would pass for the body the caller
            // asked for: what a damaged or cut stream held is no answer.
            _logger->error("%s", ("The gzip body of the answer from <" + URLForLog(response->GetURL()) +
                                  "> is damaged or cut short")
                                     .c_str());
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
        delivered = std::move(decoded);
    }
    Callback caller = std::move(callback);
    caller(status, std::move(delivered));
}

}  // namespace network
