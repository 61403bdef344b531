// The upload body of a file transfer.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "network/http/connection/FileTransferData.h"

namespace network {

void AsyncHTTPConnection::ReadFilePartFromFile(std::uint64_t, std::shared_ptr<AsyncHTTPRequestData>, FileTransfer,
                                               Callback&& callback) {
    // The upload body is not sent yet.
    Reset(HTTPStatusCode::TransferFailed, std::move(callback));
}

}  // namespace network
