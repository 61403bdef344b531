// A file transfer's request head (with the request's own body when nothing
// is uploaded), written in one piece.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/conversion/ErrorText.h"
#include "network/http/connection/FileTransferData.h"

namespace network {

void AsyncHTTPConnection::TransferFileSendRequest(const URL& url, std::string, std::string,
                                                  std::shared_ptr<AsyncHTTPRequest> request, FileTransfer transfer,
                                                  Callback&& callback) {
    auto requestData = std::make_shared<AsyncHTTPRequestData>(url);
    const HTTPHeaderList& headers = request->GetHeaders();
    const bool chunked = headers.GetHeader("Transfer-Encoding") == "chunked";
    requestData->SetChunked(chunked);
    requestData->WriteHeaders(request, _cookies, _keepAlive, transfer->uploadSize);
    requestData->WriteBody(request, transfer->reader != nullptr);
    // Only a gzip upload is compressed on the way: plain chunks must reach
    // the server as the file holds them.
    transfer->gzipStream.reset();
    if (chunked && headers.GetHeader("Content-Encoding") == "gzip") {
        transfer->gzipStream.emplace();
    }
    auto self = shared_from_this();
    AsyncWrite(requestData->SendBuffer(), std::move(callback),
               [self, requestData, transfer](const boost::system::error_code& error, std::size_t,
                                             Callback&& callback) mutable {
                   if (error) {
                       self->_logger->error("%s", ("Error while sending HTTP headers for file transfer; reason: " +
                                                   conversion::ErrorText(error))
                                                      .c_str());
                       self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                   } else if (!transfer->reader) {
                       self->ReceiveFile(std::move(transfer), std::move(callback));
                   } else {
                       self->ReadFilePartFromFile(0, std::move(requestData), std::move(transfer), std::move(callback));
                   }
               });
}

}  // namespace network
