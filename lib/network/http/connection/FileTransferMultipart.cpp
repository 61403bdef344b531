// A multipart/form-data answer of a file transfer.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "network/http/connection/FileTransferData.h"

namespace network {

void AsyncHTTPConnection::ReceiveMultiPartFromSocketStream(std::uint64_t, std::shared_ptr<AsyncHTTPResponseData>,
                                                           FileTransfer, Callback&& callback) {
    // Multipart answers are not parsed yet.
    Reset(HTTPStatusCode::TransferFailed, std::move(callback));
}

}  // namespace network
