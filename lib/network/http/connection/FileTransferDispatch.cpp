// A file transfer on the event loop: the open connection reused, or a new
// one made (through the proxy the connectivity names).
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/http/connection/FileTransferData.h"
#include "network/url/URLForLog.h"

namespace network {

// Goes one of three ways: ends at once with NotIssued, sends over the connection already open, or
// connects and sends from the connect's completion. The callback is moved along the way taken, so
// one step at a time owns it. The two paths are only passed on; no file is opened here.
void AsyncHTTPConnection::TransferFileDispatch(std::string text, std::string uploadPath, std::string downloadPath,
                                               std::shared_ptr<AsyncHTTPRequest> request, FileTransfer transfer,
                                               Callback&& callback) {
    if (!_socket) {
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    _pendingRequest = true;
    // A text that does not parse leaves no host to connect to: the connect
    // reports it.
    URL url;
    ParseURL(text, url);
    // The endpoint match and the connect both use the port, so the default has to be filled in
    // before it is read.
    url.Normalize();
    url.SetDefaultPort();
    const auto port = static_cast<std::uint16_t>(url.port);

    // For http a connected socket is enough. For https the handshake must be complete as well,
    // otherwise the transfer goes on to the connect below.
    const bool open = (url.scheme == "http" && _socket->IsConnected()) ||
                      (url.scheme == "https" && _socket->IsSecureHandshakeComplete());
    if (open) {
        // An open connection to another host or port is not replaced by a new one: the transfer
        // ends with NotIssued.
        if (!_socket->GetActiveEndpoint().Matches(url.host, port)) {
            Reset(HTTPStatusCode::NotIssued, std::move(callback));
            return;
        }
        TransferFileSendRequest(url, std::move(uploadPath), std::move(downloadPath), std::move(request),
                                std::move(transfer), std::move(callback));
        return;
    }

    const std::shared_ptr<INetworkConnectivity> connectivity = _socket->GetNetworkConnectivity();
    const URL proxy = connectivity ? connectivity->GetProxyForURL(url.ToURLString()) : URL();
    // Worked out ahead of the connect call, because request is moved into the handler there and
    // the order in which arguments are evaluated is unspecified.
    const bool secure = request->IsSecure(url.scheme, port);
    auto self = shared_from_this();
    // The handler holds self, so the connection outlives the pending connect, and has its own
    // copies of url and proxy, since the locals are gone when it runs. It is mutable so that it
    // can move its captures on.
    _socket->AsyncConnect(
        url.host, port, secure, proxy.host, static_cast<std::uint16_t>(proxy.port),
        [self, url, uploadPath = std::move(uploadPath), downloadPath = std::move(downloadPath),
         request = std::move(request), transfer = std::move(transfer), proxy,
         callback = std::move(callback)](ITCPSocket::ErrorCode code) mutable {
            if (code == ITCPSocket::Success) {
                self->TransferFileSendRequest(url, std::move(uploadPath), std::move(downloadPath),
                                              std::move(request), std::move(transfer), std::move(callback));
            } else if (code == ITCPSocket::ProxyAuthenticationRequired) {
                self->_logger->debug("%s", ("Authentication required when connecting to proxy <" +
                                            URLForLog(proxy) + "> for file transfer")
                                               .c_str());
                self->Reset(HTTPStatusCode::ProxyAuthenticationRequired, std::move(callback));
            } else {
                self->_logger->error(
                    "%s", ("Error while connecting to <" + URLForLog(url) + "> for file transfer").c_str());
                self->Reset(HTTPStatusCode::ConnectFailed, std::move(callback));
            }
        });
}

}  // namespace network
