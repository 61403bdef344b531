#pragma once

#include "common/filetransfer/FileTransferProgressInfo.h"
#include "qtplatform/SslErrorCode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One HTTP exchange of the platform adapter. The caller sets the request up,
// starts it once with execute, transferFile or downloadFile, and learns the
// outcome as tasks on the platform's queue "QtCorePlatform::HttpQuery": for
// a failure the error, then finished(false); for success finished(true).
// Progress handlers are called on the adapter's Qt thread. Texts are UTF-8.
class IHttpQuery {
public:
    // The verb execute sends; any other value sends GET.
    enum Operation : std::int32_t {
        Get = 0,
        Post = 1,
        Put = 2,
        Patch = 3,
        Delete = 4,
    };

    // The program's numbering of the failures of a network reply. HTTP error
    // statuses arrive as the content and server errors (404 as
    // ContentNotFoundError, 500 as InternalServerError).
    enum Error : std::int32_t {
        NoError = 0,
        ConnectionRefusedError = 1,
        RemoteHostClosedError = 2,
        HostNotFoundError = 3,
        TimeoutError = 4,
        OperationCanceledError = 5,
        SslHandshakeFailedError = 6,
        TemporaryNetworkFailureError = 7,
        NetworkSessionFailedError = 8,
        BackgroundRequestNotAllowedError = 9,
        TooManyRedirectsError = 10,
        InsecureRedirectError = 11,
        UnknownNetworkError = 12,
        ProxyConnectionRefusedError = 13,
        ProxyConnectionClosedError = 14,
        ProxyNotFoundError = 15,
        ProxyTimeoutError = 16,
        ProxyAuthenticationRequiredError = 17,
        UnknownProxyError = 18,
        ContentAccessDenied = 19,
        ContentOperationNotPermittedError = 20,
        ContentNotFoundError = 21,
        AuthenticationRequiredError = 22,
        ContentReSendError = 23,
        ContentConflictError = 24,
        ContentGoneError = 25,
        UnknownContentError = 26,
        ProtocolUnknownError = 27,
        ProtocolInvalidOperationError = 28,
        ProtocolFailure = 29,
        InternalServerError = 30,
        OperationNotImplementedError = 31,
        ServiceUnavailableError = 32,
        UnknownServerError = 33,
    };

    using FinishedHandler = std::function<void(bool succeeded)>;
    using ErrorHandler = std::function<void(Error error)>;
    using ProgressHandler = std::function<void(const common::FileTransferProgressInfo& progress)>;
    using SslErrorHandler = std::function<void(const std::vector<SslError::ErrorCode>& errors)>;
    // Response header names to values, byte-wise ordered by name.
    using HeaderMap = std::map<std::string, std::string>;

    virtual ~IHttpQuery() = default;

    // Parsed leniently.
    virtual void setUrl(const std::string& url) = 0;
    virtual void setOperation(Operation operation) = 0;
    // A later value for the same name replaces the earlier one.
    virtual void setRawHeader(const std::string& name, const std::string& value) = 0;
    virtual void setFinishedHandler(FinishedHandler handler) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    virtual void setDownloadProgressHandler(ProgressHandler handler) = 0;
    virtual void setUploadProgressHandler(ProgressHandler handler) = 0;
    // Told the codes of the SSL errors of a connection when none of them is
    // on the ignore list; the request then fails.
    virtual void setSslErrorHandler(SslErrorHandler handler) = 0;
    // Sent with whatever operation is set, GET included.
    virtual void setBody(const std::string& body) = 0;
    virtual void setContentType(const std::string& type) = 0;
    // Kept for the proxy's next demand, in memory and in the credential
    // storage, for every query and web socket of the platform; nothing is
    // retried.
    virtual void setProxyCredentials(const std::wstring& user, const std::wstring& password) = 0;

    // The answer of execute and transferFile, as bytes and as text; read them
    // from the finished or error handler.
    virtual const std::vector<std::uint8_t>& getResponse() const = 0;
    virtual const std::string& getStringResponse() const = 0;
    virtual const HeaderMap& getRawHeaderList() const = 0;
    // The first header whose name matches regardless of case; empty when
    // there is none.
    virtual std::string getHeader(const std::string& name) const = 0;

    virtual void execute() = 0;
    // A GET whose answer goes to the file, which appears whole, and only when
    // the request succeeded.
    virtual void downloadFile(const std::string& path) = 0;
    // A PUT of the file's content, streamed, as an attachment named after the
    // file.
    virtual void transferFile(const std::string& path) = 0;
    // Clears the request and the answer; operation, ignore list and handlers
    // stay.
    virtual void reset() = 0;
    // Waits up to the time (for ever when negative) for the request to end;
    // true when it has. Not on the adapter's Qt thread.
    virtual bool waitForFinished(std::int32_t milliseconds) = 0;
    // The SSL errors a connection may have and still go on; set before the
    // start.
    virtual void ignoreSslErrors(const std::vector<SslError::ErrorCode>& codes) = 0;
    // No handler is called once this returns.
    virtual void resetEventHandlers() = 0;
};

// The name of the error ("ContentNotFoundError"); "UnknownError" for a value
// outside the table.
std::string toString(IHttpQuery::Error error);
