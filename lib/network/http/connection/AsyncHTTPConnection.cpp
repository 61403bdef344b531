/*
 * Drives one HTTP exchange from a URL string to its callback, as a chain of asynchronous steps. A
 * submission is put on the service's event loop, parsed, wrapped in the redirect handler, then
 * either sent on the open socket or preceded by a connect; after the write, a response object goes
 * to the receiving steps. The exchange's callback is moved from step to step, so whichever step
 * holds it must pass it on or end through Reset. Failures on an owned socket swap in a fresh one
 * through AsyncAbort, which retries and some redirects also use before connecting again.
 */
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/async/AsyncService.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/conversion/ErrorText.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/HTTPHeaderList.h"
#include "network/http/connection/ReceivedDataLog.h"
#include "network/http/connection/RedirectRule.h"
#include "network/url/SecretNames.h"
#include "network/url/URLForLog.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>

namespace network {

IHTTPConnection::~IHTTPConnection() = default;

namespace {

std::uint16_t portOf(const URL& url) {
    return static_cast<std::uint16_t>(url.port);
}

// Close and Abort pass an empty completion, and calling an empty std::function throws, so
// completions are run through this test.
void runIfSet(const AsyncHTTPConnection::Completion& completion) {
    if (completion) {
        completion();
    }
}

}  // namespace

// A null store is replaced by a new one, so the cookie methods and SendRequest can use _cookies
// without a test.
AsyncHTTPConnection::AsyncHTTPConnection(std::shared_ptr<AsyncService> service,
                                         std::shared_ptr<AsyncSSLContext> context,
                                         std::shared_ptr<INetworkConnectivity> connectivity,
                                         std::shared_ptr<HTTPCookieStore> cookies)
    : _service(std::move(service)),
      _context(std::move(context)),
      _connectivity(std::move(connectivity)),
      _logger(common::ILogger::create("AsyncHTTPConnection")),
      _ownsSocket(true),
      _cookies(cookies ? std::move(cookies) : std::make_shared<HTTPCookieStore>()) {}

// Members are initialized in the order the class declares them, so the service, context and
// connectivity are read before the socket is moved from. Declaring _socket above them would make
// these reads go through a null pointer. The socket passed in must not be null.
AsyncHTTPConnection::AsyncHTTPConnection(std::shared_ptr<AsyncTCPSocket> socket, bool ownsSocket)
    : _service(socket->GetService()),
      _context(socket->GetSSLContext()),
      _connectivity(socket->GetNetworkConnectivity()),
      _logger(common::ILogger::create("AsyncHTTPConnection")),
      _socket(std::move(socket)),
      _ownsSocket(ownsSocket),
      _cookies(std::make_shared<HTTPCookieStore>()) {}

// Defined here because the header only forward-declares ILogger, and destroying the unique_ptr
// that holds the logger needs the complete type.
AsyncHTTPConnection::~AsyncHTTPConnection() = default;

std::optional<Endpoint> AsyncHTTPConnection::GetConnectedEndpoint() const {
    if (!_socket || !_socket->IsConnected()) {
        return std::nullopt;
    }
    return _socket->GetActiveEndpoint();
}

void AsyncHTTPConnection::SetKeepAlive(bool keepAlive) {
    _keepAlive = keepAlive;
}

void AsyncHTTPConnection::SetCookie(const std::string& setCookie) {
    _cookies->Set(setCookie);
}

void AsyncHTTPConnection::DeleteCookie(const std::string& name) {
    _cookies->Delete(name);
}

std::unique_ptr<IHTTPRequest> AsyncHTTPConnection::CreateRequest() {
    return std::make_unique<AsyncHTTPRequest>();
}

void AsyncHTTPConnection::Submit(std::string url, Callback&& callback) {
    SubmitRequest(std::move(url), std::make_shared<AsyncHTTPRequest>(), std::move(callback));
}

// A null request means a default one. Any other must be convertible by Share to the shared form
// the later steps work on; otherwise the exchange ends here with NotIssued.
void AsyncHTTPConnection::SubmitRequest(std::string url, std::unique_ptr<IHTTPRequest> request, Callback&& callback) {
    if (!request) {
        SubmitRequest(std::move(url), std::make_shared<AsyncHTTPRequest>(), std::move(callback));
        return;
    }
    std::shared_ptr<AsyncHTTPRequest> shared = AsyncHTTPRequest::Share(std::move(request));
    if (!shared) {
        _logger->error("An HTTP request not made by CreateRequest cannot be sent.");
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    SubmitRequest(std::move(url), std::move(shared), std::move(callback));
}

void AsyncHTTPConnection::TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                                       std::unique_ptr<IHTTPRequest> request, Callback&& callback,
                                       ProgressCallback uploadProgress, ProgressCallback downloadProgress) {
    std::shared_ptr<AsyncHTTPRequest> shared = AsyncHTTPRequest::Share(std::move(request));
    // A null result from Share, whatever its cause, leads to a default request here, whereas
    // SubmitRequest refuses a request that it cannot share.
    if (!shared) {
        shared = std::make_shared<AsyncHTTPRequest>();
    }
    TransferFile(std::move(url), std::move(uploadPath), std::move(downloadPath), std::move(shared),
                 std::move(callback), std::move(uploadProgress), std::move(downloadProgress));
}

void AsyncHTTPConnection::Close() {
    AsyncClose(nullptr);
}

void AsyncHTTPConnection::Abort() {
    AsyncAbort(nullptr);
}

void AsyncHTTPConnection::SubmitRequest(std::string url, std::shared_ptr<AsyncHTTPRequest> request,
                                        Callback&& callback) {
    // An owned socket is absent before the first request and again after AsyncClose has dropped
    // it; AsyncAbort leaves a new one in place.
    if (_ownsSocket && !_socket) {
        // The text goes through "%s" so that a percent sign in a URL is not read as a format
        // directive.
        _logger->debug("%s", ("Instantiating a new TCP socket while connecting to " + URLForLog(url)).c_str());
        _socket = CreateSocket();
    }
    if (!_ownsSocket && !_socket) {
        _logger->error(
            "TCP socket object absent even though HTTP connection expected to operate on existing supplied socket.");
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    auto self = shared_from_this();
    // The lambda owns the URL text, the request and the callback, since the caller's frame may be
    // gone when it runs. It is mutable because it moves the last two onwards, so it can run only
    // once.
    boost::asio::dispatch(_service->GetImplementation(),
                          [self, url = std::move(url), request = std::move(request),
                           callback = std::move(callback)]() mutable {
                              self->SubmitRequestDispatch(url, std::move(request), std::move(callback));
                          });
}

void AsyncHTTPConnection::SubmitRequestDispatch(const std::string& text, std::shared_ptr<AsyncHTTPRequest> request,
                                                Callback&& callback) {
    URL url;
    if (!ParseURL(text, url)) {
        _logger->error("%s", ("Not requesting <" + URLForLog(text) + ">: it is no valid URL").c_str());
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    url.Normalize();
    url.SetDefaultPort();
    // A port still 0 after the scheme's default was applied leaves nothing to connect to, so the
    // request ends before any attempt is made.
    if (url.port == 0) {
        _logger->error("%s", ("Not requesting <" + URLForLog(text) + ">: it names no port").c_str());
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    SubmitRequestDispatch(url, std::move(request), std::move(callback));
}

void AsyncHTTPConnection::SubmitRequestDispatch(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                                Callback&& callback) {
    // The request is shared between this handler and the attempt, not copied: the handler edits
    // the same object to prepare the next hop.
    Callback following = FollowingRedirects(url, request, std::move(callback));
    SubmitSingleRequest(url, std::move(request), std::move(following));
}

// Keeps the URL of this attempt beside the caller's callback, because a Location is judged against
// the URL that gave it. OnAttemptEnded moves the caller's callback out before wrapping it again,
// so wrappers do not pile up over several hops.
AsyncHTTPConnection::Callback AsyncHTTPConnection::FollowingRedirects(const URL& url,
                                                                      std::shared_ptr<AsyncHTTPRequest> request,
                                                                      Callback&& callback) {
    auto self = shared_from_this();
    return [self, url, request = std::move(request), callback = std::move(callback)](
               HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) mutable {
        self->OnAttemptEnded(url, request, callback, status, std::move(response));
    };
}

void AsyncHTTPConnection::OnAttemptEnded(const URL& url, const std::shared_ptr<AsyncHTTPRequest>& request,
                                         Callback& callback, HTTPStatusCode status,
                                         std::unique_ptr<IHTTPResponse> response) {
    // Exits that carry only a status pass a null response, which gives an empty location here.
    const std::string location = response ? response->GetHeader("Location") : std::string();
    const RedirectDecision decision = DecideRedirect(status, location, url, request->GetRedirectBudget());
    if (!decision.follow) {
        if (!decision.refusal.empty()) {
            _logger->debug("%s",
                           ("Redirect from <" + URLForLog(url) + "> not followed: " + decision.refusal).c_str());
        }
        // Running the callback from a local releases what it captured when this function returns,
        // even if the wrapper that held it lives longer.
        Callback caller = std::move(callback);
        caller(status, std::move(response));
        return;
    }
    const URL& target = decision.target;
    if (status == 303) {
        // See Other: the target is fetched, whatever was sent before.
        request->ClearBody();
        // After a 303 a POST goes on as a GET without its body, while a HEAD stays a HEAD. Under
        // the other redirect codes the method and body are left as they are.
        if (!HTTPEqualsIgnoringCase(request->GetMethod(), "HEAD")) {
            request->SetMethod("GET");
        }
    }
    // The headers are taken out of the shared request itself, so a later hop back to the first
    // origin goes without them too.
    if (!SameOrigin(url, target)) {
        // Credentials were meant for the origin that asked for them.
        request->RemoveHeaders(&IsSecretName);
    }
    // The budget is kept in the request, so it counts across hops: with 2 left, this hop leaves 1
    // for the next answer.
    request->SetRedirectBudget(request->GetRedirectBudget() - 1);
    // Frees the redirect's own answer, body included, before the next attempt starts.
    response.reset();
    _logger->debug("%s", ("Following the redirect to <" + URLForLog(target) + ">").c_str());

    // The scheme does not count: going from http to https on the same explicit port is the same
    // endpoint, and the reconnect works out plain or TLS anew.
    const bool sameEndpoint = url.host == target.host && portOf(url) == portOf(target);
    // A socket still at the target's endpoint is tried first. SubmitSingleRequest then checks
    // whether it is really open in the mode the target needs, and connects if not.
    if (_socket && _socket->GetActiveEndpoint().Matches(target.host, portOf(target))) {
        SubmitRequestDispatch(target, request, std::move(callback));
    } else if (_ownsSocket && sameEndpoint) {
        // The answer closed the socket: connect to the same endpoint anew,
        // still following redirects while the budget lasts.
        RetryAfterFailure(target, request, FollowingRedirects(target, request, std::move(callback)));
    } else if (_ownsSocket) {
        // Another endpoint: its answer goes to the caller as it is, a
        // further redirect unfollowed.
        RetryAfterFailure(target, request, std::move(callback));
    } else {
        // A supplied socket cannot be moved to another endpoint. The caller gets NotIssued and a
        // null response, as the redirect's answer has already been released.
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
    }
}

void AsyncHTTPConnection::SubmitSingleRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                              Callback&& callback) {
    _logger->debug("SubmitSingleRequest");
    // A close may have dropped the socket between the submission and this step on the event loop.
    if (!_socket) {
        _logger->debug("Ignoring HTTP request, the socket has been pro-actively closed.");
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    _pendingRequest = true;
    if (!_ownsSocket) {
        // Passing false for reused fits a socket that cannot be replaced: MayRetry refuses a
        // resend here in any case.
        SendRequest(url, std::move(request), false, std::move(callback));
        return;
    }
    // Open for this URL: connected as the request would connect, plain or
    // TLS.
    const bool secure = request->IsSecure(url.scheme, portOf(url));
    const bool knownScheme = url.scheme == "http" || url.scheme == "https";
    // A socket in the wrong mode counts as not open: a plain request on a socket that has
    // completed a TLS handshake goes to ConnectSendRequest, and so does a TLS request on a plain
    // connection. The same holds for any scheme other than http and https.
    const bool open = knownScheme && (secure ? _socket->IsSecureHandshakeComplete()
                                             : _socket->IsConnected() && !_socket->IsSecureHandshakeComplete());
    if (!open) {
        ConnectSendRequest(url, std::move(request), std::move(callback));
    } else if (_socket->GetActiveEndpoint().Matches(url.host, portOf(url))) {
        SendRequest(url, std::move(request), true, std::move(callback));
    } else {
        // An open owned socket at another endpoint is not reconnected for this request. Reset puts
        // a fresh socket in its place, so a later submission can connect.
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
    }
}

void AsyncHTTPConnection::ConnectSendRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                             Callback&& callback) {
    if (!_socket) {
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    // The proxy is looked up for each connect, so a changed setting applies from the next
    // connection on. Without a connectivity object a default-constructed URL supplies the proxy
    // host and port.
    const URL proxy = _connectivity ? _connectivity->GetProxyForURL(url.ToURLString()) : URL();
    const bool secure = request->IsSecure(url.scheme, portOf(url));
    auto self = shared_from_this();
    _socket->AsyncConnect(url.host, portOf(url), secure, proxy.host, portOf(proxy),
                          [self, url, proxy, request, callback = std::move(callback)](ITCPSocket::ErrorCode code) mutable {
                              if (code == ITCPSocket::Success) {
                                  // The connection is new, so reused is false and a failed write
                                  // ends the exchange instead of starting another reconnect.
                                  self->SendRequest(url, request, false, std::move(callback));
                              } else if (code == ITCPSocket::ProxyAuthenticationRequired) {
                                  self->_logger->debug("%s", ("Authentication required when connecting to proxy <" +
                                                              URLForLog(proxy) + ">")
                                                                 .c_str());
                                  // This is a server status rather than a failure below 100, so
                                  // Reset calls back directly and does not abort the socket.
                                  self->Reset(HTTPStatusCode::ProxyAuthenticationRequired, std::move(callback));
                              } else {
                                  self->_logger->error(
                                      "%s", ("Error while connecting to <" + URLForLog(url) + ">").c_str());
                                  self->Reset(HTTPStatusCode::ConnectFailed, std::move(callback));
                              }
                          });
}

void AsyncHTTPConnection::SendRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, bool reused,
                                      Callback&& callback) {
    // The request is serialized anew for each attempt, so a resend or a redirect hop takes its
    // cookies from the store as it is then.
    auto data = std::make_shared<AsyncHTTPRequestData>(url);
    data->WriteHeaders(request, _cookies, _keepAlive, 0);
    data->WriteBody(request, false);
    auto self = shared_from_this();
    // The write works on the buffer inside data by reference; capturing data in the step keeps
    // that buffer alive until the write has ended.
    AsyncWrite(data->SendBuffer(), std::move(callback),
               [self, url, request, data, reused](const boost::system::error_code& error, std::size_t written,
                                                  Callback&& callback) {
                   if (!error && written > 0) {
                       auto response = std::make_shared<AsyncHTTPResponseData>(url);
                       // The answer alone does not tell whether a body follows: replies to HEAD
                       // and successful replies to CONNECT have none, so the response is told the
                       // request's method before reading starts.
                       response->SetConnect(data->IsConnect());
                       response->SetHead(HTTPEqualsIgnoringCase(data->GetMethod(), "HEAD"));
                       self->ReceiveResponseStatusLine(url, request, response, reused, std::move(callback));
                   } else if (self->MayRetry(reused, error)) {
                       self->RetryAfterFailure(url, request, std::move(callback));
                   } else {
                       self->_logger->error(
                           "%s", ("Error while sending HTTP headers; reason: " + conversion::ErrorText(error)).c_str());
                       self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                   }
               });
}

// The URL is taken by value because the abort may finish after the caller's URL is gone. The
// connect waits for that completion and then uses the fresh socket AsyncAbort has installed.
// ConnectSendRequest sends with reused false, so a stale socket cannot cause a second resend.
void AsyncHTTPConnection::RetryAfterFailure(URL url, std::shared_ptr<AsyncHTTPRequest> request,
                                            Callback&& callback) {
    auto self = shared_from_this();
    AsyncAbort([self, url = std::move(url), request = std::move(request), callback = std::move(callback)]() mutable {
        self->ConnectSendRequest(url, std::move(request), std::move(callback));
    });
}

bool AsyncHTTPConnection::MayRetry(bool reused, const boost::system::error_code& error) const {
    // Without the last test, an Abort during a transfer on a reused socket would be answered by a
    // new connection and the request sent again.
    return _ownsSocket && reused && error != boost::asio::error::operation_aborted;
}

void AsyncHTTPConnection::Reset(HTTPStatusCode status, Callback&& callback) {
    // Cleared before the callback can run, since the callback may submit the next request, which
    // sets the flag again.
    _pendingRequest = false;
    if (status.IsFailure() && _ownsSocket) {
        auto self = shared_from_this();
        // The callback waits until the old socket is closed; by then a fresh one is in place, so
        // the callback may submit again at once.
        AsyncAbort([self, status, callback = std::move(callback)]() { callback(status, nullptr); });
        return;
    }
    // Here the callback runs before Reset returns, so callers must not rely on state the callback
    // could change.
    callback(status, nullptr);
}

std::shared_ptr<AsyncTCPSocket> AsyncHTTPConnection::CreateSocket() {
    auto socket = std::make_shared<AsyncTCPSocket>(_service, _context, _connectivity);
    socket->SetKeepAlive(_socketKeepAlive);
    return socket;
}

void AsyncHTTPConnection::LogPending() const {
    _logger->debug(_pendingRequest ? "Connection has pending request." : "Connection has no pending request.");
}

void AsyncHTTPConnection::AsyncClose(Completion completion) {
    _logger->debug("AsyncClose");
    LogPending();
    if (!_socket) {
        runIfSet(completion);
        return;
    }
    auto self = shared_from_this();
    _socket->AsyncClose([self, completion = std::move(completion)](ITCPSocket::ErrorCode) {
        // Dropped before the completion runs, so a completion that submits again on an owning
        // connection gets a new socket.
        self->_socket.reset();
        runIfSet(completion);
    });
}

void AsyncHTTPConnection::AsyncAbort(Completion completion) {
    _logger->debug("AsyncAbort");
    LogPending();
    if (!_ownsSocket) {
        runIfSet(completion);
        return;
    }
    // The swap comes before the close starts, so anything that runs while the old socket is
    // closing already sees its replacement.
    std::shared_ptr<AsyncTCPSocket> old = std::move(_socket);
    _socket = CreateSocket();
    // With no old socket, as after AsyncClose, there is nothing to wait for, but the connection
    // still ends up with a new one.
    if (!old) {
        runIfSet(completion);
        return;
    }
    auto self = shared_from_this();
    old->AsyncAbortiveClose(
        [self, completion = std::move(completion)](ITCPSocket::ErrorCode) { runIfSet(completion); });
}

// The common path of the reads and writes below: it binds the exchange's callback to the step and
// lets start begin the operation. Because start runs before Transfer returns, the wrappers can
// capture their parameters by reference; the buffers themselves must last until the step runs.
template <typename Start>
void AsyncHTTPConnection::Transfer(Callback&& callback, ReadStep step, Start&& start) {
    if (!_socket) {
        Reset(HTTPStatusCode::NotIssued, std::move(callback));
        return;
    }
    start(*_socket, [step = std::move(step), callback = std::move(callback)](const boost::system::error_code& error,
                                                                            std::size_t bytes) mutable {
        step(error, bytes, std::move(callback));
    });
}

void AsyncHTTPConnection::AsyncWrite(boost::asio::streambuf& buffer, Callback&& callback, ReadStep step) {
    Transfer(std::move(callback), std::move(step),
             [&buffer](AsyncTCPSocket& socket, auto&& done) { socket.AsyncWrite(buffer, std::move(done)); });
}

void AsyncHTTPConnection::AsyncWrite(const WriteBuffers& buffers, Callback&& callback, ReadStep step) {
    Transfer(std::move(callback), std::move(step), [&buffers](AsyncTCPSocket& socket, auto&& done) {
        socket.AsyncWrite(buffers, kBodyReadSize, std::move(done));
    });
}

void AsyncHTTPConnection::AsyncReadUntil(boost::asio::streambuf& buffer, const std::string& delimiter,
                                         Callback&& callback, ReadStep step) {
    Transfer(std::move(callback), std::move(step), [&buffer, &delimiter](AsyncTCPSocket& socket, auto&& done) {
        socket.AsyncReadUntil(buffer, delimiter, std::move(done));
    });
}

void AsyncHTTPConnection::AsyncRead(boost::asio::streambuf& buffer, std::size_t atLeast, Callback&& callback,
                                    ReadStep step) {
    Transfer(std::move(callback), std::move(step), [&buffer, atLeast](AsyncTCPSocket& socket, auto&& done) {
        // The read ends once atLeast bytes have come but may bring more: asked for 10, it may
        // deliver 400, and the other 390 stay in the buffer for the next stage. Steps must
        // therefore go by what the buffer holds.
        socket.AsyncRead(buffer, boost::asio::transfer_at_least(atLeast), std::move(done));
    });
}

void AsyncHTTPConnection::AsyncRead(boost::asio::mutable_buffer buffer, Callback&& callback, ReadStep step) {
    Transfer(std::move(callback), std::move(step),
             [buffer](AsyncTCPSocket& socket, auto&& done) {
                 socket.AsyncRead(buffer, kBodyReadSize, std::move(done));
             });
}

void AsyncHTTPConnection::LogFailure(const std::string& prefix, const boost::system::error_code& error,
                                     boost::asio::streambuf& unread) const {
    // The prefix is joined directly to the error's text, so it must bring its own closing
    // separator, such as a colon and a space.
    _logger->error("%s", (prefix + conversion::ErrorText(error)).c_str());
    _logger->debug("%s", ReceivedDataLogLine(unread).c_str());
}

}  // namespace network
