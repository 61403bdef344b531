// The response of a file transfer.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "network/http/connection/FileTransferData.h"

namespace network {

void AsyncHTTPConnection::ReceiveFile(FileTransfer, Callback&& callback) {
    // The response is not read yet.
    Reset(HTTPStatusCode::TransferFailed, std::move(callback));
}

}  // namespace network
