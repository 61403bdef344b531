#pragma once

#include "common/logging/ILogger.h"
#include "network/authentication/INetworkAuthentication.h"
#include "network/resolver/Endpoint.h"
#include "network/socket/ITCPSocket.h"
#include "network/socket/DelimiterMatch.h"
#include "network/socket/IdleTimer.h"
#include "network/socket/OperationTimer.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <memory>
#include <vector>

namespace network {

class AsyncService;
class AsyncSSLContext;
class HostResolver;
class HTTPStatusCode;
class IHTTPResponse;
class INetworkConnectivity;

// The transport's client socket: a TCP connection, optionally under a TLS
// client session, driven by completions on the event loop of its service.
// Always owned by a std::shared_ptr: every pending operation holds the
// socket until its completion has run.
//
// The stream operations' handlers hold the TLS stream they ran on, which a
// later connection replaces.
//
// Through a proxy the socket opens a tunnel with CONNECT and answers the
// proxy's Basic or Digest challenges with the connectivity's credentials; it
// keeps the scheme the proxy last asked for from one attempt to the next.
//
// Every operation is bounded by the socket's time-out (15 s unless set):
// each connect attempt, the handshake and the TLS shutdown as a whole; the
// reads and writes together, once no byte has moved in either direction for
// that long (then the connection is dead and all of them end). A read may
// wait as long as the bytes of a write still move, and the other way round.
class AsyncTCPSocket : public ITCPSocket, public std::enable_shared_from_this<AsyncTCPSocket> {
public:
    using TLSStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;

    // Whether reads and writes end once nothing has moved for the time-out.
    enum class IdleTransfers {
        End,
        // An open connection that may rightly stay quiet for any time (a
        // web socket between its messages): its pings and the TCP
        // keep-alive find a dead peer.
        Wait,
    };

    // The connectivity may be empty for a socket that never connects.
    AsyncTCPSocket(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                   std::shared_ptr<INetworkConnectivity> connectivity);
    ~AsyncTCPSocket() override;
    AsyncTCPSocket(const AsyncTCPSocket&) = delete;
    AsyncTCPSocket& operator=(const AsyncTCPSocket&) = delete;

    void SetTimeout(std::chrono::milliseconds timeout) override;
    void SetKeepAlive(bool keepAlive) override;
    // For the transfers that begin from now on; End unless set.
    void SetIdleTransfers(IdleTransfers idle) { _idleTransfers = idle; }
    void AsyncConnect(const std::string& host, std::uint16_t port, bool secure, Callback&& callback) override;
    void AsyncConnect(const std::string& host, std::uint16_t port, bool secure, const std::string& proxyHost,
                      std::uint16_t proxyPort, Callback&& callback) override;
    void AsyncClose(Callback&& callback) override;
    // A close that neither sends nor awaits a TLS close-notify: for a
    // connection given up after a failure, whose peer may never answer one.
    void AsyncAbortiveClose(Callback&& callback);
    void AsyncSend(CBYTESubBuffer&& buffer, SendCallback&& callback) override;
    void AsyncPrioritySend(CBYTESubBuffer&& buffer, bool priority, SendCallback&& callback) override;
    // A send with priority of head and then tail, written as one buffer of
    // both would be (one task, one write, the count over both): a large
    // message goes out behind its header without being copied there.
    void AsyncSendJoined(CBYTESubBuffer&& head, CBYTESubBuffer&& tail, SendCallback&& callback);
    void AsyncReceive(unsigned long size, ReceiveCallback&& callback) override;

    // How much a read into the caller's memory waits for.
    enum class ReadAmount {
        // All size bytes.
        Exactly,
        // What has arrived: at least one byte, at most size.
        Some,
    };
    // With the number of bytes read.
    using ReadIntoCallback = std::function<void(ErrorCode, std::size_t)>;
    // A receive into memory the caller keeps alive until the callback has
    // run, so a reader that frames the stream itself takes several messages
    // per read and puts a large one straight where it belongs. Codes, log
    // lines and the close that waits for it are those of AsyncReceive; the
    // count is 0 unless the code is Success.
    void AsyncReceiveInto(unsigned char* data, unsigned long size, ReadAmount amount, ReadIntoCallback&& callback);

    std::shared_ptr<AsyncService> GetService() const { return _service; }
    std::shared_ptr<AsyncSSLContext> GetSSLContext() const { return _context; }
    std::shared_ptr<INetworkConnectivity> GetNetworkConnectivity() const { return _connectivity; }
    // The target of the last AsyncConnect, also through a proxy.
    const Endpoint& GetActiveEndpoint() const { return _activeEndpoint; }
    bool IsConnected() const { return _connected; }
    bool IsSecureHandshakeComplete() const { return _handshakeComplete; }

    // A TCP connection without proxy and TLS: the host's addresses one after
    // another; codes Success, ResolveFailed, ConnectFailed,
    // NetworkUnreachable.
    void AsyncDirectConnect(const std::string& host, std::uint16_t port, Callback&& callback);
    void AsyncDirectConnect(std::deque<ResolvedEndpoint>&& addresses, Callback&& callback);
    void AsyncDirectConnect(ResolvedEndpoint&& address, Callback&& callback);
    // The TLS client handshake on the connection, for the server name host;
    // codes Success, HandshakeFailed (the socket is closed by then),
    // NetworkUnreachable.
    void AsyncHandshake(const std::string& host, Callback&& callback);
    // One CONNECT exchange with the proxy over the open connection to it;
    // the callback goes on to the exchanges that follow and gets the
    // attempt's code: Success, ProxyAuthenticationRequired (credentials
    // wanted that are not there, or were refused), ProxyFailed, or what the
    // TLS handshake with the target gives.
    void AsyncProxyAuthenticate(const std::string& host, std::uint16_t port, bool secure,
                                const std::string& proxyHost, std::uint16_t proxyPort, Callback&& callback);

    // Stream operations for the HTTP client, outside the send queue: over
    // TLS when the handshake is complete at the time of the call. The handler
    // takes (error, bytes); a time-out reports boost::asio::error::timed_out.
    template <typename ConstBuffers, typename Handler>
    void AsyncWrite(const ConstBuffers& buffers, Handler&& handler);
    // The same write with each system write taking up to stepLimit bytes
    // rather than 64 KiB.
    template <typename ConstBuffers, typename Handler>
    void AsyncWrite(const ConstBuffers& buffers, std::size_t stepLimit, Handler&& handler);
    template <typename Handler>
    void AsyncWrite(boost::asio::streambuf& buffer, Handler&& handler);
    template <typename MutableBuffers, typename Handler>
    void AsyncRead(const MutableBuffers& buffers, Handler&& handler);
    // The same read with each system read taking up to stepLimit bytes
    // rather than 64 KiB: a large body then costs fewer reads.
    template <typename MutableBuffers, typename Handler>
    void AsyncRead(const MutableBuffers& buffers, std::size_t stepLimit, Handler&& handler);
    template <typename Condition, typename Handler>
    void AsyncRead(boost::asio::streambuf& buffer, Condition condition, Handler&& handler);
    // One read of what has arrived (at least a byte) into the buffers.
    template <typename MutableBuffers, typename Handler>
    void AsyncReadSome(const MutableBuffers& buffers, Handler&& handler);
    template <typename Handler>
    void AsyncReadUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Handler&& handler);

private:
    struct AsyncSendTask {
        CBYTESubBuffer buffer;
        SendCallback callback;
        bool priority = false;
        std::uint64_t sequence = 0;
        // Written right behind buffer, in the same write; mostly empty.
        CBYTESubBuffer tail;

        // Priority tasks leave first, each kind in arrival order.
        bool operator<(const AsyncSendTask& other) const {
            if (priority != other.priority) {
                return other.priority;
            }
            return sequence > other.sequence;
        }
    };

    // What a tunnel attempt carries from one exchange to the next.
    struct TunnelTarget {
        std::string host;
        std::uint16_t port = 0;
        bool secure = false;
        std::string proxyHost;
        std::uint16_t proxyPort = 0;
        // The target as a URL, for the Digest response.
        std::string url;
        // The schemes, lower-cased, whose credentials the proxy turned down
        // in this attempt by asking for another scheme.
        std::vector<std::string> abandoned;
    };

    // Connects to the proxy unless the socket is connected already, then
    // sends the next CONNECT of the attempt.
    void AsyncProxyConnect(TunnelTarget&& tunnel, Callback&& callback);
    void SendProxyConnect(TunnelTarget&& tunnel, Callback&& callback);
    // What every connect does first: the target becomes the active endpoint,
    // and a socket not connected starts from a fresh TLS session.
    void PrepareConnect(const std::string& host, std::uint16_t port);
    void OnProxyConnectAnswered(HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response,
                                TunnelTarget&& tunnel, Callback&& callback);
    void AnswerProxyChallenge(const IHTTPResponse& response, TunnelTarget&& tunnel, Callback&& callback);
    void RetryThroughProxy(TunnelTarget&& tunnel, Callback&& callback);

    bool IsNetworkReachable() const;
    void NotifyDataTransfer() const;
    void ForceClose();
    void OpenSocket(const boost::asio::ip::tcp::endpoint& endpoint);
    // Shuts the TCP socket down and closes it, clears the flags and reports
    // the close to every waiting close callback.
    void FinishClose(std::vector<Callback> callbacks);
    // The TLS shutdown, then the closing steps.
    void ShutdownThenClose(std::vector<Callback> callbacks);

    void AsyncSendDispatch(CBYTESubBuffer&& buffer, CBYTESubBuffer&& tail, bool priority, SendCallback&& callback);
    void AsyncSendRecurse(CBYTESubBuffer&& buffer, CBYTESubBuffer&& tail, SendCallback&& callback);
    void OnWritten(const boost::system::error_code& error, std::size_t written, std::size_t length,
                   const SendCallback& callback);
    // Writes the next queued send; refused and empty ones complete on the
    // way.
    void SendNextQueued();
    void FailQueuedSends(ErrorCode code);
    void AsyncReceiveDispatch(unsigned long size, ReceiveCallback&& callback);
    // The read of every receive, once its size and the network are checked.
    void StartRead(unsigned char* data, unsigned long size, ReadAmount amount, ReadIntoCallback&& callback);
    void OnRead(const boost::system::error_code& error, std::size_t read, bool complete,
                const ReadIntoCallback& callback);

    // Arms the timer for an operation on this socket; on expiry the socket's
    // outstanding operations are cancelled.
    void StartTimer(OperationTimer& timer);
    // Disarms it; the operation's error, or timed_out when the timer ended it.
    static boost::system::error_code StopTimer(OperationTimer& timer, const boost::system::error_code& error);
    // A read or write begins and ends under the connection's idle timer;
    // the end gives the operation's error, or timed_out when the idle
    // time-out ended it.
    void BeginTransfer();
    boost::system::error_code EndTransfer(const boost::system::error_code& error);
    // A connect or handshake that a close overtook counts as cancelled, even
    // when it had just succeeded.
    boost::system::error_code OvertakenByClose(std::uint64_t closes, const boost::system::error_code& error) const;
    // Starts a stream operation on the TLS stream or the TCP socket, bounded
    // by the idle timer; the handler gets timed_out when the timer ended it.
    template <typename Start, typename Handler>
    void RunStreamOperation(Start&& start, Handler&& handler);
    // The most one system read or write of a stream operation moves unless
    // the caller asks for larger steps.
    static constexpr std::size_t kDefaultStepLimit = 64 * 1024;
    // A transfer-all completion condition that counts each step as progress;
    // each step reads or writes at most stepLimit bytes.
    auto ProgressCondition(std::size_t stepLimit = kDefaultStepLimit) {
        return [this, stepLimit](const boost::system::error_code& error, std::size_t transferred) -> std::size_t {
            _transferTimer.Progress();
            return boost::asio::transfer_all()(error, transferred) == 0 ? 0 : stepLimit;
        };
    }

    std::shared_ptr<AsyncService> _service;
    std::shared_ptr<AsyncSSLContext> _context;
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::unique_ptr<common::ILogger> _logger;
    boost::asio::ip::tcp::socket _socket;
    // Made anew for each connection, so a closed socket can run a fresh TLS
    // session; shared with the TLS operations still outstanding on it.
    std::shared_ptr<TLSStream> _stream;
    std::shared_ptr<HostResolver> _resolver;
    Endpoint _activeEndpoint;
    bool _connected = false;
    bool _handshakeComplete = false;
    bool _sending = false;
    bool _receiving = false;
    // Closes that wait for the outstanding read to end.
    std::vector<Callback> _pendingClose;
    std::uint64_t _sendSequence = 0;
    std::vector<AsyncSendTask> _sendQueue;
    std::chrono::milliseconds _timeout{15000};
    bool _keepAlive = false;
    IdleTransfers _idleTransfers = IdleTransfers::End;
    // Counts closes: a connect attempt that finds it changed ends there.
    std::uint64_t _closes = 0;
    OperationTimer _connectTimer;
    IdleTimer _transferTimer;
    boost::signals2::scoped_connection _forceClose;
    // The scheme the proxy asked for last; kept across attempts, dropped
    // when a tunnel opens or the proxy refuses outright.
    std::unique_ptr<INetworkAuthentication> _proxyAuthentication;
};

template <typename Start, typename Handler>
void AsyncTCPSocket::RunStreamOperation(Start&& start, Handler&& handler) {
    auto self = shared_from_this();
    BeginTransfer();
    auto done = [self, stream = _stream, handler = std::forward<Handler>(handler)](
                    const boost::system::error_code& error, std::size_t transferred) mutable {
        handler(self->EndTransfer(error), transferred);
    };
    if (IsSecureHandshakeComplete()) {
        start(*_stream, std::move(done));
    } else {
        start(_socket, std::move(done));
    }
}

template <typename ConstBuffers, typename Handler>
void AsyncTCPSocket::AsyncWrite(const ConstBuffers& buffers, Handler&& handler) {
    AsyncWrite(buffers, kDefaultStepLimit, std::forward<Handler>(handler));
}

template <typename ConstBuffers, typename Handler>
void AsyncTCPSocket::AsyncWrite(const ConstBuffers& buffers, std::size_t stepLimit, Handler&& handler) {
    const std::size_t step = std::max<std::size_t>(stepLimit, 1);
    RunStreamOperation(
        [&](auto& stream, auto&& done) {
            boost::asio::async_write(stream, buffers, ProgressCondition(step), std::move(done));
        },
        std::forward<Handler>(handler));
}

template <typename Handler>
void AsyncTCPSocket::AsyncWrite(boost::asio::streambuf& buffer, Handler&& handler) {
    RunStreamOperation(
        [&](auto& stream, auto&& done) {
            boost::asio::async_write(stream, buffer, ProgressCondition(), std::move(done));
        },
        std::forward<Handler>(handler));
}

template <typename MutableBuffers, typename Handler>
void AsyncTCPSocket::AsyncRead(const MutableBuffers& buffers, Handler&& handler) {
    AsyncRead(buffers, kDefaultStepLimit, std::forward<Handler>(handler));
}

template <typename MutableBuffers, typename Handler>
void AsyncTCPSocket::AsyncRead(const MutableBuffers& buffers, std::size_t stepLimit, Handler&& handler) {
    const std::size_t step = std::max<std::size_t>(stepLimit, 1);
    RunStreamOperation(
        [&](auto& stream, auto&& done) {
            boost::asio::async_read(stream, buffers, ProgressCondition(step), std::move(done));
        },
        std::forward<Handler>(handler));
}

template <typename Condition, typename Handler>
void AsyncTCPSocket::AsyncRead(boost::asio::streambuf& buffer, Condition condition, Handler&& handler) {
    auto progressing = [this, condition](const boost::system::error_code& error, std::size_t read) mutable {
        _transferTimer.Progress();
        return condition(error, read);
    };
    RunStreamOperation(
        [&](auto& stream, auto&& done) { boost::asio::async_read(stream, buffer, progressing, std::move(done)); },
        std::forward<Handler>(handler));
}

template <typename MutableBuffers, typename Handler>
void AsyncTCPSocket::AsyncReadSome(const MutableBuffers& buffers, Handler&& handler) {
    RunStreamOperation([&](auto& stream, auto&& done) { stream.async_read_some(buffers, std::move(done)); },
                       std::forward<Handler>(handler));
}

template <typename Handler>
void AsyncTCPSocket::AsyncReadUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Handler&& handler) {
    RunStreamOperation(
        [&](auto& stream, auto&& done) {
            boost::asio::async_read_until(stream, buffer, DelimiterMatch(delimiter, [this] { _transferTimer.Progress(); }), std::move(done));
        },
        std::forward<Handler>(handler));
}

}  // namespace network
