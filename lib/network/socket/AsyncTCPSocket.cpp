/*
 * Runs a TCP connection with optional TLS on an asio event loop. A connect resolves the host,
 * tries its addresses one after another and, if asked, adds the TLS handshake. One write runs at a
 * time while further sends wait in a heap, and a close made during a read is finished by that
 * read's completion. Timers and closes both work by cancelling socket operations, so completions
 * tell them apart by the timer's expiry and the _closes counter. Handlers hold the socket through
 * shared_from_this, so a shared pointer must own it.
 */
#include "network/socket/AsyncTCPSocket.h"

#include "network/async/AsyncService.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/conversion/ErrorText.h"
#include "network/resolver/HostResolver.h"
#include "network/socket/SocketOptions.h"
#include "network/tls/AsyncSSLContext.h"
#include "network/tls/CertificateVerifier.h"

#include <boost/asio/connect.hpp>

#include <algorithm>
#include <array>

namespace network {

namespace {

using boost::asio::ip::tcp;

std::string addressText(const boost::asio::ip::address& address, std::uint16_t port) {
    return address.to_string() + ":" + std::to_string(port);
}

// A close and an expired timer both cancel the socket. StopTimer and EndTransfer turn the timer's
// case into timed_out, so an abort that remains after them is treated as a close.
bool isAborted(const boost::system::error_code& error) {
    return error == boost::asio::error::operation_aborted;
}

// The socket's own read and write error lines: message and value only, also
// for TLS errors.
std::string transferError(const char* prefix, const boost::system::error_code& error) {
    return prefix + error.message() + " [" + std::to_string(error.value()) + "]";
}

}  // namespace

AsyncTCPSocket::AsyncTCPSocket(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                               std::shared_ptr<INetworkConnectivity> connectivity)
    : _service(std::move(service)),
      _context(std::move(context)),
      _connectivity(std::move(connectivity)),
      _logger(common::ILogger::create("AsyncTCPSocket")),
      _socket(_service->GetImplementation()),
      _stream(std::make_shared<TLSStream>(_socket, *_context)),
      _resolver(std::make_shared<HostResolver>(_service)),
      _connectTimer(_service->GetImplementation()),
      _transferTimer(_service->GetImplementation()) {
    // Connectivity is optional: without it the socket gets no force-close signal and
    // IsNetworkReachable answers true.
    if (_connectivity) {
        // A plain pointer: the connection goes before the socket does.
        _forceClose = _connectivity->GetSocketSignals().ConnectForceCloseSocketsSignal([this] { ForceClose(); });
    }
}

AsyncTCPSocket::~AsyncTCPSocket() {
    _forceClose.disconnect();
}

// Read when a timer starts and when a socket is opened, so a change reaches later operations,
// while the options of a socket already open keep the old value.
void AsyncTCPSocket::SetTimeout(std::chrono::milliseconds timeout) {
    _timeout = timeout;
}

void AsyncTCPSocket::SetKeepAlive(bool keepAlive) {
    _keepAlive = keepAlive;
}

bool AsyncTCPSocket::IsNetworkReachable() const {
    return !_connectivity || _connectivity->IsNetworkReachable();
}

void AsyncTCPSocket::NotifyDataTransfer() const {
    if (_connectivity) {
        _connectivity->NotifyDataTransfer();
    }
}

void AsyncTCPSocket::AsyncConnect(const std::string& host, std::uint16_t port, bool secure, Callback&& callback) {
    AsyncConnect(host, port, secure, std::string(), 0, std::move(callback));
}

// Connects directly or through a proxy. A secure direct connection reports Success after the
// handshake, a plain one as soon as TCP is connected.
void AsyncTCPSocket::AsyncConnect(const std::string& host, std::uint16_t port, bool secure,
                                  const std::string& proxyHost, std::uint16_t proxyPort, Callback&& callback) {
    auto self = shared_from_this();
    // Runs before either path because it may replace the socket and the TLS stream. It records the
    // target host and port, also when a proxy is used.
    PrepareConnect(host, port);
    if (!proxyHost.empty()) {
        AsyncProxyConnect(TunnelTarget{host, port, secure, proxyHost, proxyPort, {}, {}}, std::move(callback));
        return;
    }
    AsyncDirectConnect(host, port, [self, host, secure, callback = std::move(callback)](ErrorCode code) mutable {
        // A failed connect is passed on unchanged; the handshake starts only on a connected
        // socket.
        if (code != Success || !secure) {
            callback(code);
            return;
        }
        self->AsyncHandshake(host, std::move(callback));
    });
}

void AsyncTCPSocket::PrepareConnect(const std::string& host, std::uint16_t port) {
    _activeEndpoint = Endpoint{host, port};
    // A failed attempt leaves its socket open, of its address's family: a
    // new connection starts from a fresh socket and TLS session.
    if (!_connected) {
        boost::system::error_code ignored;
        _socket.close(ignored);
        _stream = std::make_shared<TLSStream>(_socket, *_context);
    }
}

// Checks the network first, then whether the host is a numeric address, and asks the resolver
// last. An unreachable network is reported from inside this call.
void AsyncTCPSocket::AsyncDirectConnect(const std::string& host, std::uint16_t port, Callback&& callback) {
    if (!IsNetworkReachable()) {
        callback(NetworkUnreachable);
        return;
    }
    // The error code serves as the test here: a host that parses as an address skips the resolver
    // and gets a single attempt.
    boost::system::error_code notAnAddress;
    const boost::asio::ip::address address = boost::asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        AsyncDirectConnect(ResolvedEndpoint{address, port}, std::move(callback));
        return;
    }
    auto self = shared_from_this();
    // The handler keeps the value _closes had at the start. A lookup is not cancelled by closing
    // the socket, so comparing the counters is how a close in between is noticed.
    _resolver->AsyncResolveAll(
        Endpoint{host, port}, [self, closes = _closes, callback = std::move(callback)](
                                  const boost::system::error_code& error, std::deque<ResolvedEndpoint>&& addresses) mutable {
            if (error || addresses.empty()) {
                callback(ResolveFailed);
            } else if (closes != self->_closes) {
                // Closed while the name was looked up: no connection after a close.
                callback(ConnectFailed);
            } else {
                self->NotifyDataTransfer();
                self->AsyncDirectConnect(std::move(addresses), std::move(callback));
            }
        });
}

// Tries the addresses in the given order, one at a time. With three addresses of which the first
// two fail, the callback runs once, with the outcome of the third. NetworkUnreachable ends the
// series, since another address would not help.
void AsyncTCPSocket::AsyncDirectConnect(std::deque<ResolvedEndpoint>&& addresses, Callback&& callback) {
    if (addresses.empty()) {
        callback(ResolveFailed);
        return;
    }
    auto self = shared_from_this();
    ResolvedEndpoint first = std::move(addresses.front());
    // Removed before the attempt, so what the handler carries on as rest is exactly the untried
    // addresses.
    addresses.pop_front();
    AsyncDirectConnect(std::move(first), [self, closes = _closes, rest = std::move(addresses),
                                          callback = std::move(callback)](ErrorCode code) mutable {
        // A close ends the remaining attempts.
        if (code == ConnectFailed && !rest.empty() && closes == self->_closes) {
            // The next address may be of the other family, and a socket is opened for its family
            // only when it is closed.
            boost::system::error_code ignored;
            self->_socket.close(ignored);
            self->AsyncDirectConnect(std::move(rest), std::move(callback));
            return;
        }
        callback(code);
    });
}

// Opens the socket for the endpoint's family and sets its options. A failure here is only logged;
// whether the connection works is decided by the connect that follows.
void AsyncTCPSocket::OpenSocket(const tcp::endpoint& endpoint) {
    _logger->debug("Opening socket to %s", addressText(endpoint.address(), endpoint.port()).c_str());
    const auto warn = [this](const char* prefix, const boost::system::error_code& error) {
        if (error) {
            const std::string line = prefix + conversion::ErrorText(error);
            _logger->warning("%s", line.c_str());
        }
    };
    boost::system::error_code error;
    _socket.open(endpoint.protocol(), error);
    warn("Failed to open socket; reason: ", error);
    // Turns off the delay that gathers small writes, so short messages leave at once.
    _socket.set_option(tcp::no_delay(true), error);
    warn("Failed to set socket option TCP_NODELAY; reason: ", error);
    _socket.set_option(socket_option::receive_timeout(_timeout), error);
    warn("Failed to set TCP socket receive timeout; reason: ", error);
    _socket.set_option(socket_option::send_timeout(_timeout), error);
    warn("Failed to set TCP socket send timeout; reason: ", error);
    _socket.set_option(boost::asio::socket_base::keep_alive(_keepAlive), error);
    warn("Failed to set TCP socket keep-alive; reason: ", error);
}

void AsyncTCPSocket::AsyncDirectConnect(ResolvedEndpoint&& address, Callback&& callback) {
    if (!IsNetworkReachable()) {
        callback(NetworkUnreachable);
        return;
    }
    const tcp::endpoint endpoint(address.address, address.port);
    // Opened here and not by async_connect, so the options are in place before the connection is
    // made.
    if (!_socket.is_open()) {
        OpenSocket(endpoint);
    }
    _logger->debug("Connecting to %s", addressText(endpoint.address(), endpoint.port()).c_str());
    auto self = shared_from_this();
    StartTimer(_connectTimer);
    _socket.async_connect(endpoint, [self, endpoint, closes = _closes, callback = std::move(callback)](
                                        const boost::system::error_code& result) {
        // The timer is stopped first, which tells a timeout from an abort. A connect that had
        // already succeeded when a close came in still arrives without an error, and
        // OvertakenByClose turns it into an abort.
        const boost::system::error_code error =
            self->OvertakenByClose(closes, StopTimer(self->_connectTimer, result));
        if (error) {
            const std::string line = "TCP connection failed when connecting to <" +
                                     addressText(endpoint.address(), endpoint.port()) +
                                     ">; reason: " + conversion::ErrorText(error);
            self->_logger->error("%s", line.c_str());
            callback(ConnectFailed);
            return;
        }
        self->NotifyDataTransfer();
        // From now on PrepareConnect keeps this socket and stream, until FinishClose clears the
        // flag.
        self->_connected = true;
        callback(Success);
    });
}

// Needs a connected socket. On failure the socket is closed first and HandshakeFailed is reported
// after that, so the caller does not have to close it.
void AsyncTCPSocket::AsyncHandshake(const std::string& host, Callback&& callback) {
    if (!IsNetworkReachable()) {
        callback(NetworkUnreachable);
        return;
    }
    auto self = shared_from_this();
    // Each handshake verifies for its own host.
    _stream->set_verify_callback(polymorphic_verifier<ICertificateVerifier>(ICertificateVerifier::Create(host)));
    // The name travels in the client's first handshake message, so it must be set before the
    // handshake starts. A server with several names chooses its certificate by it.
    SSL_set_tlsext_host_name(_stream->native_handle(), host.c_str());
    _logger->debug("Starting SSL handshake");
    // The connect has already stopped this timer, so the handshake gets the full limit again: with
    // a timeout of 10 seconds, connecting to one address and the handshake may take up to 20
    // together.
    StartTimer(_connectTimer);
    // The handler also holds the stream, because PrepareConnect can replace _stream while this
    // handshake is still outstanding.
    _stream->async_handshake(boost::asio::ssl::stream_base::client,
                             [self, stream = _stream, closes = _closes, callback = std::move(callback)](
                                 const boost::system::error_code& result) {
        const boost::system::error_code error =
            self->OvertakenByClose(closes, StopTimer(self->_connectTimer, result));
        if (!error) {
            self->_logger->debug("SSL handshake done");
            self->NotifyDataTransfer();
            // Makes a later close send a TLS shutdown before the socket goes.
            self->_handshakeComplete = true;
            callback(Success);
            return;
        }
        // The peer's address is not available once the socket is closed or disconnected; the log
        // line then does without it.
        boost::system::error_code noEndpoint;
        const tcp::endpoint remote = self->_socket.remote_endpoint(noEndpoint);
        const std::string line =
            (noEndpoint ? std::string("SSL handshake failed when connecting to remote endpoint; reason: ")
                        : "SSL handshake failed when connecting to <" + addressText(remote.address(), remote.port()) +
                              ">; reason: ") +
            conversion::ErrorText(error);
        self->_logger->error("%s", line.c_str());
        self->AsyncClose([callback](ErrorCode) { callback(HandshakeFailed); });
    });
}

// Closes in one of three ways: a running read finishes the close when it ends, a completed TLS
// session is shut down first, and otherwise the socket is closed within this call. In the last
// case the callback also runs before the call returns.
void AsyncTCPSocket::AsyncClose(Callback&& callback) {
    _forceClose.disconnect();
    auto self = shared_from_this();
    _logger->debug("Canceling pending handlers on TCP socket.");
    // Raised before anything is cancelled, so the connect, handshake and lookup handlers that run
    // later see that a close came in between.
    ++_closes;
    boost::system::error_code ignored;
    // The TLS shutdown reads from the same stream, so it must not start while a read is
    // outstanding.
    if (_receiving) {
        // The aborted read finishes the close; it is cancelled until it has
        // ended.
        _pendingClose.push_back(std::move(callback));
        _transferTimer.CancelAll(self);
        return;
    }
    if (_socket.is_open()) {
        // Pending operations complete with operation_aborted through the event loop, not inside
        // this call.
        _socket.cancel(ignored);
    }
    std::vector<Callback> callbacks;
    callbacks.push_back(std::move(callback));
    if (_handshakeComplete) {
        ShutdownThenClose(std::move(callbacks));
    } else {
        _logger->debug("Shutting down TCP socket.");
        FinishClose(std::move(callbacks));
    }
}

// Says goodbye to the TLS peer, then closes. The result of the shutdown is ignored, since the
// socket is closed either way.
void AsyncTCPSocket::ShutdownThenClose(std::vector<Callback> callbacks) {
    auto self = shared_from_this();
    // The peer's close-notify is awaited no longer than any other operation.
    StartTimer(_connectTimer);
    _stream->async_shutdown([self, stream = _stream, callbacks = std::move(callbacks)](
                                const boost::system::error_code&) mutable {
        StopTimer(self->_connectTimer, {});
        self->FinishClose(std::move(callbacks));
    });
}

// The last step of a close. The flags are cleared before the callbacks run, so a callback that
// connects again gets a fresh socket and TLS session from PrepareConnect.
void AsyncTCPSocket::FinishClose(std::vector<Callback> callbacks) {
    boost::system::error_code ignored;
    // Errors are ignored because the peer may have ended the connection already or the socket may
    // not be open.
    _socket.shutdown(tcp::socket::shutdown_both, ignored);
    _socket.close(ignored);
    _connected = false;
    _handshakeComplete = false;
    for (const Callback& callback : callbacks) {
        if (callback) {
            callback(Success);
        }
    }
}

void AsyncTCPSocket::AsyncAbortiveClose(Callback&& callback) {
    // A following TLS shutdown neither sends nor awaits a close-notify.
    SSL_set_quiet_shutdown(_stream->native_handle(), 1);
    AsyncClose(std::move(callback));
}

// Passes no callback; FinishClose skips empty ones.
void AsyncTCPSocket::ForceClose() {
    AsyncAbortiveClose(nullptr);
}

// Limits one connect, handshake or TLS shutdown to _timeout. Expiry only cancels the socket's
// operations; the handler of the cancelled operation then reports the failure. The expiry action
// refers to the socket weakly, so it does not keep it alive by itself.
void AsyncTCPSocket::StartTimer(OperationTimer& timer) {
    std::weak_ptr<AsyncTCPSocket> weak = shared_from_this();
    timer.Start(_timeout, shared_from_this(), [weak] {
        if (const auto self = weak.lock()) {
            boost::system::error_code ignored;
            self->_socket.cancel(ignored);
        }
    });
}

// Only an abort after expiry becomes timed_out. An operation that succeeded just as the timer ran
// out stays a success, and any other error keeps its own code.
boost::system::error_code AsyncTCPSocket::StopTimer(OperationTimer& timer, const boost::system::error_code& error) {
    const bool expired = timer.Stop();
    return expired && isAborted(error) ? make_error_code(boost::asio::error::timed_out) : error;
}

// The counterpart of EndTransfer for reads and writes, with a timer separate from the connect
// timer. The limit is _timeout when idle transfers are to be ended and zero otherwise.
void AsyncTCPSocket::BeginTransfer() {
    std::weak_ptr<AsyncTCPSocket> weak = shared_from_this();
    const std::chrono::milliseconds limit = _idleTransfers == IdleTransfers::End ? _timeout : std::chrono::milliseconds(0);
    _transferTimer.Begin(limit, shared_from_this(), [weak] {
        if (const auto self = weak.lock()) {
            boost::system::error_code ignored;
            self->_socket.cancel(ignored);
        }
    });
}

// Works like StopTimer, so a transfer that ran out of time is later reported as ReadFailed or
// WriteFailed and not as ConnectionClosed.
boost::system::error_code AsyncTCPSocket::EndTransfer(const boost::system::error_code& error) {
    const bool expired = _transferTimer.End();
    return expired && isAborted(error) ? make_error_code(boost::asio::error::timed_out) : error;
}

// An error that is already there is kept; only a success is turned into an abort. If _closes was 3
// at the start and is 4 now, a close came in between.
boost::system::error_code AsyncTCPSocket::OvertakenByClose(std::uint64_t closes,
                                                           const boost::system::error_code& error) const {
    return !error && closes != _closes ? make_error_code(boost::asio::error::operation_aborted) : error;
}

// Plain sends count as priority sends, as joined ones do; AsyncPrioritySend lets the caller
// choose.
void AsyncTCPSocket::AsyncSend(CBYTESubBuffer&& buffer, SendCallback&& callback) {
    AsyncPrioritySend(std::move(buffer), true, std::move(callback));
}

void AsyncTCPSocket::AsyncPrioritySend(CBYTESubBuffer&& buffer, bool priority, SendCallback&& callback) {
    // A callback may run inside this call and drop the last outside reference; the local pointer
    // keeps the socket alive until the call returns.
    auto self = shared_from_this();
    AsyncSendDispatch(std::move(buffer), CBYTESubBuffer(), priority, std::move(callback));
}

void AsyncTCPSocket::AsyncSendJoined(CBYTESubBuffer&& head, CBYTESubBuffer&& tail, SendCallback&& callback) {
    auto self = shared_from_this();
    AsyncSendDispatch(std::move(head), std::move(tail), true, std::move(callback));
}

// Writes at once when no write is running, otherwise queues the task. The network is tested before
// the length, so even an empty send fails while it is unreachable.
void AsyncTCPSocket::AsyncSendDispatch(CBYTESubBuffer&& buffer, CBYTESubBuffer&& tail, bool priority,
                                       SendCallback&& callback) {
    if (!IsNetworkReachable()) {
        if (callback) {
            callback(NetworkUnreachable, 0);
        }
        return;
    }
    if (!_sending) {
        AsyncSendRecurse(std::move(buffer), std::move(tail), std::move(callback));
        return;
    }
    // The growing sequence number records the order of arrival beside the priority. The vector is
    // kept as a heap, so it may be changed only together with the heap functions.
    _sendQueue.push_back(
        AsyncSendTask{std::move(buffer), std::move(callback), priority, ++_sendSequence, std::move(tail)});
    std::push_heap(_sendQueue.begin(), _sendQueue.end());
}

void AsyncTCPSocket::AsyncSendRecurse(CBYTESubBuffer&& buffer, CBYTESubBuffer&& tail, SendCallback&& callback) {
    if (!IsNetworkReachable()) {
        if (callback) {
            callback(NetworkUnreachable, 0);
        }
        return;
    }
    const std::size_t length = buffer.GetLength() + tail.GetLength();
    // An empty send completes here without a write and leaves _sending as it was.
    if (length == 0) {
        if (callback) {
            callback(Success, 0);
        }
        return;
    }
    _sending = true;
    auto self = shared_from_this();
    // Asio refers to the bytes without copying them. The completion handler therefore owns the
    // buffers until the write has ended.
    const boost::asio::const_buffer bytes(buffer.GetBuffer(), buffer.GetLength());
    if (tail.GetLength() == 0) {
        AsyncWrite(bytes, [self, buffer = std::move(buffer), length, callback = std::move(callback)](
                              const boost::system::error_code& error, std::size_t written) {
            self->OnWritten(error, written, length, callback);
        });
        return;
    }
    // Both parts go out in one write, head first, without being copied together. A head of 20
    // bytes and a tail of 100 must report 120 written.
    const std::array<boost::asio::const_buffer, 2> both{bytes,
                                                        boost::asio::const_buffer(tail.GetBuffer(), tail.GetLength())};
    AsyncWrite(both, [self, buffer = std::move(buffer), tail = std::move(tail), length, callback = std::move(callback)](
                         const boost::system::error_code& error, std::size_t written) {
        self->OnWritten(error, written, length, callback);
    });
}

// Ends one write and decides about the queue. An abort or a failure is reported to this send first
// and then to the waiting ones, while a success hands the turn to the next task.
void AsyncTCPSocket::OnWritten(const boost::system::error_code& error, std::size_t written, std::size_t length,
                               const SendCallback& callback) {
    _sending = false;
    if (isAborted(error)) {
        _logger->debug("Connection closed.");
        if (callback) {
            callback(ConnectionClosed, written);
        }
        FailQueuedSends(ConnectionClosed);
        return;
    }
    if (error || written != length) {
        const std::string line = transferError("TCP write error; reason: ", error);
        _logger->error("%s", line.c_str());
        if (callback) {
            callback(WriteFailed, written);
        }
        FailQueuedSends(WriteFailed);
        return;
    }
    // With nothing waiting the callback runs while _sending is false, so a send made in it starts
    // at once.
    if (_sendQueue.empty()) {
        if (callback) {
            callback(Success, written);
        }
        return;
    }
    // While the callback runs the queue keeps its turn: a send it makes
    // waits behind the sends queued before it.
    _sending = true;
    if (callback) {
        callback(Success, written);
    }
    _sending = false;
    SendNextQueued();
}

// Gives the turn to the top task of the heap. The loop goes on only past empty tasks; a task with
// bytes leaves it, and OnWritten comes back here when that write is done.
void AsyncTCPSocket::SendNextQueued() {
    while (!_sendQueue.empty() && !_sending) {
        // Moves the top task to the end of the vector, where it can be taken out without
        // disturbing the heap.
        std::pop_heap(_sendQueue.begin(), _sendQueue.end());
        AsyncSendTask task = std::move(_sendQueue.back());
        _sendQueue.pop_back();
        if (!IsNetworkReachable()) {
            if (task.callback) {
                task.callback(NetworkUnreachable, 0);
            }
            FailQueuedSends(NetworkUnreachable);
            return;
        }
        // AsyncSendRecurse starts no write for an empty task, so no completion would come back to
        // continue the queue. Such tasks are finished in this loop instead.
        if (task.buffer.GetLength() + task.tail.GetLength() != 0) {
            AsyncSendRecurse(std::move(task.buffer), std::move(task.tail), std::move(task.callback));
            return;
        }
        // An empty send is done at once and passes the turn on.
        _sending = true;
        if (task.callback) {
            task.callback(Success, 0);
        }
        _sending = false;
    }
}

// Fails the waiting sends in heap order with 0 bytes written.
void AsyncTCPSocket::FailQueuedSends(ErrorCode code) {
    std::vector<AsyncSendTask> queued;
    // The queue is emptied before a callback runs, so sends made from the callbacks are not failed
    // along with this batch.
    queued.swap(_sendQueue);
    while (!queued.empty()) {
        std::pop_heap(queued.begin(), queued.end());
        const AsyncSendTask task = std::move(queued.back());
        queued.pop_back();
        if (task.callback) {
            task.callback(code, 0);
        }
    }
}

void AsyncTCPSocket::AsyncReceive(unsigned long size, ReceiveCallback&& callback) {
    auto self = shared_from_this();
    AsyncReceiveDispatch(size, std::move(callback));
}

void AsyncTCPSocket::AsyncReceiveDispatch(unsigned long size, ReceiveCallback&& callback) {
    // Tested before the network, so a receive of 0 bytes succeeds even while it is unreachable.
    if (size == 0) {
        if (callback) {
            callback(Success, CBYTESubBuffer());
        }
        return;
    }
    if (!IsNetworkReachable()) {
        if (callback) {
            callback(NetworkUnreachable, CBYTESubBuffer());
        }
        return;
    }
    // The handler shares the storage, so the bytes stay in place until the read ends. The pointer
    // is taken before the handler takes over the buffer.
    auto buffer = std::make_shared<CBYTESubBuffer::Storage>(size);
    unsigned char* data = buffer->data();
    StartRead(data, size, ReadAmount::Exactly,
              [buffer = std::move(buffer), callback = std::move(callback)](ErrorCode code, std::size_t) mutable {
                  if (!callback) {
                      return;
                  }
                  if (code == Success) {
                      // Passed on as read-only storage, without copying the bytes.
                      std::shared_ptr<const CBYTESubBuffer::Storage> bytes = std::move(buffer);
                      callback(Success, CBYTESubBuffer(std::move(bytes)));
                  } else {
                      callback(code, CBYTESubBuffer());
                  }
              });
}

// Reads into the caller's memory, which must stay valid until the callback has run. After a
// failure the reported count is 0, even if some bytes were already stored there.
void AsyncTCPSocket::AsyncReceiveInto(unsigned char* data, unsigned long size, ReadAmount amount,
                                      ReadIntoCallback&& callback) {
    auto self = shared_from_this();
    if (size == 0) {
        if (callback) {
            callback(Success, 0);
        }
        return;
    }
    if (!IsNetworkReachable()) {
        if (callback) {
            callback(NetworkUnreachable, 0);
        }
        return;
    }
    StartRead(data, size, amount, std::move(callback));
}

// The common path of both receive calls, entered with a size above 0 and a reachable network.
// There must be no other read running, as _receiving is a single flag.
void AsyncTCPSocket::StartRead(unsigned char* data, unsigned long size, ReadAmount amount,
                               ReadIntoCallback&& callback) {
    // Set before the read starts, so a close from now on leaves the finish to OnRead.
    _receiving = true;
    auto self = shared_from_this();
    const boost::asio::mutable_buffer bytes(data, size);
    auto done = [self, size, amount, callback = std::move(callback)](const boost::system::error_code& error,
                                                                      std::size_t read) {
        // For a size of 100, Exactly needs all 100 bytes, while the other mode is content with 1.
        const bool complete = amount == ReadAmount::Exactly ? read == size : read != 0;
        self->OnRead(error, read, complete, callback);
    };
    if (amount == ReadAmount::Exactly) {
        AsyncRead(bytes, std::move(done));
    } else {
        AsyncReadSome(bytes, std::move(done));
    }
}

void AsyncTCPSocket::OnRead(const boost::system::error_code& error, std::size_t read, bool complete,
                            const ReadIntoCallback& callback) {
    // Cleared before the callback, so the callback can start the next read, and a close made in it
    // no longer waits for this one.
    _receiving = false;
    // A close waits for this read; it is finished now also when the read
    // ended otherwise than by its cancellation, so the close never stays
    // pending on an open connection.
    if (isAborted(error) || !_pendingClose.empty()) {
        _logger->debug("Connection closed.");
        std::vector<Callback> closes;
        // Several closes may have gathered during the read; one shutdown answers them together.
        closes.swap(_pendingClose);
        // The TLS shutdown completes later, so the read's callback runs before those of the
        // closes. Without TLS, FinishClose calls the closes back first.
        if (_handshakeComplete) {
            ShutdownThenClose(std::move(closes));
        } else {
            FinishClose(std::move(closes));
        }
        if (callback) {
            callback(ConnectionClosed, 0);
        }
        return;
    }
    // A timeout arrives here as an ordinary error, not as an abort. The socket stays open after a
    // failed read; closing it is left to the caller.
    if (error || !complete) {
        const std::string line = transferError("TCP read error; reason: ", error);
        _logger->error("%s", line.c_str());
        if (callback) {
            callback(ReadFailed, 0);
        }
        return;
    }
    // Reported for successful reads only, before the callback can start further work.
    NotifyDataTransfer();
    if (callback) {
        callback(Success, read);
    }
}

}  // namespace network
