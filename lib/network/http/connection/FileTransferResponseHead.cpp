// The response head of a file transfer, read by the transfer's own rules:
// the length from "Content-Length" alone (none for a 204), no cookie taken,
// every status handled alike; then the hand-over to the plain body or to
// the multipart parser.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "network/conversion/ErrorText.h"
#include "network/http/connection/FileTransferData.h"
#include "network/http/connection/FileTransferHeadLines.h"
#include "network/http/connection/MultipartText.h"
#include "network/http/connection/ReceivedDataLog.h"
#include "network/http/connection/ResponseBodyPlan.h"

#include <boost/asio/error.hpp>

#include <algorithm>

namespace network {

namespace {

// A read until a delimiter that filled the receive buffer to its limit.
std::string readFailure(const boost::system::error_code& error) {
    if (error == boost::asio::error::not_found) {
        return "longer than " + std::to_string(AsyncHTTPResponseData::kReceiveBufferLimit) + " bytes";
    }
    return conversion::ErrorText(error);
}

}  // namespace

void AsyncHTTPConnection::ReceiveFile(FileTransfer transfer, Callback&& callback) {
    auto response = std::make_shared<AsyncHTTPResponseData>(URL());
    auto self = shared_from_this();
    AsyncReadUntil(
        response->ReceiveBuffer(), "\r\n", std::move(callback),
        [self, response, transfer](const boost::system::error_code& error, std::size_t bytes,
                                   Callback&& callback) mutable {
            auto& buffer = response->ReceiveBuffer();
            if (error || bytes == 0) {
                self->_logger->error("%s", ("Error while receiving HTTP headers for file transfer; reason: " +
                                            readFailure(error))
                                               .c_str());
                self->_logger->debug("%s", ReceivedDataLogLine(buffer).c_str());
                self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                return;
            }
            HTTPVersion version = HTTPVersion::Unrecognised;
            std::uint32_t status = 0;
            if (!TakeTransferStatusLine(buffer, version, status)) {
                self->_logger->error("Invalid HTTP response received during file transfer");
                self->Reset(HTTPStatusCode::StatusLineMalformed, std::move(callback));
                return;
            }
            response->SetStatusLine(version, status);
            // The header block may be the empty line alone.
            self->ReadLineBlock(response, std::move(callback), "Error while reading HTTP headers for file transfer; reason: ",
                                [self, response, transfer](Callback&& callback) mutable {
                                    TakeTransferHeaderLines(response->ReceiveBuffer(), response->EditHeaders());
                                    self->OnFileTransferHead(std::move(response), std::move(transfer),
                                                             std::move(callback));
                                });
        });
}

void AsyncHTTPConnection::OnFileTransferHead(std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                             Callback&& callback) {
    const HTTPHeaderList& headers = response->GetHeaders();
    if (response->GetStatus() != 204) {
        const std::string length = headers.GetHeader("Content-Length");
        if (length.empty()) {
            Reset(HTTPStatusCode::StatusLineMalformed, std::move(callback));
            return;
        }
        // A length that is no number is no length: taken as 0, it would
        // report a cut file as complete.
        const std::optional<std::uint64_t> value = ContentLengthValue(length);
        if (!value) {
            _logger->error("%s", ("Invalid Content-Length \"" + common::foreignTextForLog(length) +
                                  "\" in the answer for file transfer")
                                     .c_str());
            Reset(HTTPStatusCode::StatusLineMalformed, std::move(callback));
            return;
        }
        transfer->downloadSize = *value;
    }
    const std::string type = headers.GetHeader("Content-Type");
    const std::uint64_t buffered = response->ReceiveBuffer().size();
    // Bytes past the body's end count for no progress.
    transfer->downloadedSize += std::min(buffered, transfer->downloadSize);
    // A 204 has no body to take apart.
    if (type.compare(0, 19, "multipart/form-data") == 0 && response->GetStatus() != 204) {
        const std::optional<std::string> boundary = MultipartBoundary(type);
        if (!boundary) {
            _logger->error("Missing HTTP multi-part boundary string");
            Reset(HTTPStatusCode::TransferFailed, std::move(callback));
            return;
        }
        transfer->boundary = "--" + *boundary;
        const std::uint64_t remainingSize = transfer->downloadSize;
        ReceiveMultiPartFromSocketStream(remainingSize, std::move(response), std::move(transfer),
                                         std::move(callback));
        return;
    }
    const std::uint64_t bytesToReceive = buffered < transfer->downloadSize ? transfer->downloadSize - buffered : 0;
    ProcessFilePart(bytesToReceive, std::move(response), std::move(transfer), std::move(callback));
}

}  // namespace network
