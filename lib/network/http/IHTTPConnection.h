#pragma once

#include "network/http/HTTPStatusCode.h"
#include "network/http/HTTPVersion.h"
#include "network/http/IHTTPRequest.h"
#include "network/http/IHTTPResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace network {

// One HTTP/1.1 client connection, one exchange at a time. Every submission
// ends with exactly one call of its callback, on the network event loop,
// with the status and the response (empty for a status below 100). The
// caller waits for that call before submitting again.
class IHTTPConnection {
public:
    using HTTPVersion = network::HTTPVersion;
    using Callback = std::function<void(HTTPStatusCode, std::unique_ptr<IHTTPResponse>)>;

    // Progress of a file upload or download, valid during the call only.
    struct TransferProgressData {
        // The whole body: the file sent, or the answer's Content-Length.
        std::uint64_t totalSize = 0;
        // Handled so far, this part included.
        std::uint64_t transferredSize = 0;
        // Handled in this step (for an upload the file bytes, before any
        // compression).
        std::uint64_t partSize = 0;
        // An upload's part as it went to the socket; null for a download.
        const unsigned char* partData = nullptr;
    };
    using ProgressCallback = std::function<void(const TransferProgressData&)>;

    virtual ~IHTTPConnection();

    // Whether requests ask the server to keep the connection open.
    virtual void SetKeepAlive(bool keepAlive) = 0;
    // Stores one Set-Cookie value in the connection's cookie store.
    virtual void SetCookie(const std::string& setCookie) = 0;
    virtual void DeleteCookie(const std::string& name) = 0;
    // A request with the defaults: automatic TLS, no method, no body, five
    // redirects.
    virtual std::unique_ptr<IHTTPRequest> CreateRequest() = 0;
    // A GET of the URL.
    virtual void Submit(std::string url, Callback&& callback) = 0;
    // The request must come from CreateRequest of a connection.
    virtual void SubmitRequest(std::string url, std::unique_ptr<IHTTPRequest> request, Callback&& callback) = 0;
    // Uploads the file at uploadPath and/or downloads into downloadPath
    // (either may be empty); the progress callbacks may be empty.
    virtual void TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                              std::unique_ptr<IHTTPRequest> request, Callback&& callback,
                              ProgressCallback uploadProgress, ProgressCallback downloadProgress) = 0;
    virtual void Close() = 0;
    virtual void Abort() = 0;
};

}  // namespace network
