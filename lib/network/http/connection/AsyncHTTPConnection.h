#pragma once

#include "common/util/BodyLimit.h"

#include "network/http/AsyncHTTPRequest.h"
#include "network/http/AsyncHTTPRequestData.h"
#include "network/http/AsyncHTTPResponseData.h"
#include "network/http/IHTTPConnection.h"
#include "network/socket/AsyncTCPSocket.h"
#include "network/url/URL.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace common {
class ILogger;
}  // namespace common

namespace filesystem {
class IFileReader;
class IFileWriter;
}  // namespace filesystem

namespace network {

class AsyncService;
class AsyncSSLContext;
class HTTPCookieStore;
class INetworkConnectivity;

// The HTTP/1.1 client engine: one exchange at a time over one TCP or TLS
// socket, every step on the event loop of the socket's service. Always held
// by a std::shared_ptr; every pending step holds the connection, so dropping
// it while an exchange runs lets the exchange finish.
//
// It works in one of two modes, fixed at construction:
// - it owns its sockets: it makes one when it needs one, connects it to the
//   endpoint of each request (through the proxy the connectivity names),
//   reuses it while it stays open to that endpoint and replaces it after a
//   failure (the pool binds such a connection to one endpoint);
// - it works on a socket its owner has connected (the proxy tunnel's
//   CONNECT, the web-socket upgrade): it only writes requests and reads
//   answers there, never connecting, replacing or aborting it.
//
// Every exchange ends with exactly one call of its callback, through one of
// the two Reset exits: with the response, or with a status below 100 (an
// owned socket is then aborted first) or a server status such as 407.
// Redirects (301, 302, 303, 307) are followed while the request's budget
// lasts; a stale reused socket gets one reconnect and resend.
//
// A 101 answer, or a successful CONNECT, has no HTTP body: its body holds
// the bytes that arrived after the header block, the first bytes of the
// protocol that follows on the socket, for the socket's owner to take.
class AsyncHTTPConnection : public IHTTPConnection, public std::enable_shared_from_this<AsyncHTTPConnection> {
public:
    using AsyncHTTPRequestData = network::AsyncHTTPRequestData;
    using AsyncHTTPResponseData = network::AsyncHTTPResponseData;
    using Completion = std::function<void()>;

    // The most a body held in memory may have unless SetMaxBodySize says
    // otherwise; a longer one fails the exchange.
    static constexpr std::uint64_t kDefaultMaxBodySize = common::util::kMaxBodyInMemory;

    // Owns its sockets, made on these objects; cookies go to and come from
    // the given store.
    AsyncHTTPConnection(std::shared_ptr<AsyncService> service, std::shared_ptr<AsyncSSLContext> context,
                        std::shared_ptr<INetworkConnectivity> connectivity, std::shared_ptr<HTTPCookieStore> cookies);
    // Works on a connected socket (the system always passes ownsSocket
    // false), with a cookie store of its own.
    AsyncHTTPConnection(std::shared_ptr<AsyncTCPSocket> socket, bool ownsSocket);
    ~AsyncHTTPConnection() override;
    AsyncHTTPConnection(const AsyncHTTPConnection&) = delete;
    AsyncHTTPConnection& operator=(const AsyncHTTPConnection&) = delete;

    void SetKeepAlive(bool keepAlive) override;
    void SetCookie(const std::string& setCookie) override;
    void DeleteCookie(const std::string& name) override;
    std::unique_ptr<IHTTPRequest> CreateRequest() override;
    void Submit(std::string url, Callback&& callback) override;
    void SubmitRequest(std::string url, std::unique_ptr<IHTTPRequest> request, Callback&& callback) override;
    void TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                      std::unique_ptr<IHTTPRequest> request, Callback&& callback, ProgressCallback uploadProgress,
                      ProgressCallback downloadProgress) override;
    void Close() override;
    void Abort() override;

    // The entry of every exchange. Runs the exchange at once when called on
    // the event loop's thread from inside the loop, else at its next poll.
    virtual void SubmitRequest(std::string url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    // A file transfer: checks and opens the files on the caller's thread
    // (a failure there calls back with TransferFailed before returning),
    // then runs the exchange as SubmitRequest does, without redirects or a
    // resend. Every later step, file completions included, runs on the
    // event loop.
    virtual void TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                              std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback,
                              ProgressCallback uploadProgress, ProgressCallback downloadProgress);

    // How a file transfer makes its file reader and writer for the
    // connection's service: an empty function gives the platform's.
    struct FileOpeners {
        std::function<std::shared_ptr<filesystem::IFileReader>(std::shared_ptr<AsyncService>)> reader;
        std::function<std::shared_ptr<filesystem::IFileWriter>(std::shared_ptr<AsyncService>)> writer;
    };
    void SetFileOpeners(FileOpeners openers) { _fileOpeners = std::move(openers); }

    // The TCP keep-alive option of every socket the connection makes from
    // now on (the pool switches it on).
    void SetSocketKeepAlive(bool keepAlive) { _socketKeepAlive = keepAlive; }
    // The limit of a body held in memory.
    void SetMaxBodySize(std::uint64_t bytes) { _maxBodySize = bytes; }
    // False once a close has dropped the socket (the pool's test for a
    // connection that is gone).
    bool HasSocket() const { return _socket != nullptr; }
    // The endpoint the socket is connected to; none without a connected
    // socket. A redirect to another host leaves the socket there.
    std::optional<Endpoint> GetConnectedEndpoint() const;

    // Closes the socket and drops it; the completion (may be empty) runs
    // when the close is done. The next submission makes a new socket, or on
    // a supplied socket fails with NotIssued.
    void AsyncClose(Completion completion);
    // Puts a fresh unconnected socket in place of an owned one at once and
    // closes the old one without a TLS goodbye; the completion runs when
    // that close is done. A supplied socket is left alone.
    void AsyncAbort(Completion completion);

    // The two exits of an exchange. With a status: an empty response, after
    // aborting an owned socket for a status below 100.
    void Reset(HTTPStatusCode status, Callback&& callback);
    // With the response: closes the connection first when the answer asks
    // for it or leaves it unusable, then delivers.
    void Reset(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    // Aborts the socket, connects anew and sends the request again.
    void RetryAfterFailure(URL url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    // Whether a transfer on the socket that failed so deserves the one
    // reconnect and resend: on an owned, reused socket, unless the
    // connection's own close or abort ended it.
    bool MayRetry(bool reused, const boost::system::error_code& error) const;
    // A new socket on the connection's service, TLS context and connectivity.
    std::shared_ptr<AsyncTCPSocket> CreateSocket();

private:
    // A step of a read: (error, bytes, the exchange's callback).
    using ReadStep = std::function<void(const boost::system::error_code&, std::size_t, Callback&&)>;

    // The file transfer, one step after another (FileTransfer*.cpp); the
    // state every step shares.
    struct FileTransferData;
    using FileTransfer = std::shared_ptr<FileTransferData>;
    // The preparation's parts: false when the transfer cannot start.
    bool PrepareUpload(const std::string& uploadPath, AsyncHTTPRequest& request, FileTransferData& transfer);
    bool PrepareDownload(const std::string& downloadPath, FileTransferData& transfer);
    void TransferFileDispatch(std::string url, std::string uploadPath, std::string downloadPath,
                              std::shared_ptr<AsyncHTTPRequest> request, FileTransfer transfer, Callback&& callback);
    void TransferFileSendRequest(const URL& url, std::string uploadPath, std::string downloadPath,
                                 std::shared_ptr<AsyncHTTPRequest> request, FileTransfer transfer, Callback&& callback);
    // The upload body, part after part.
    void ReadFilePartFromFile(std::uint64_t startSize, std::shared_ptr<AsyncHTTPRequestData> requestData,
                              FileTransfer transfer, Callback&& callback);
    void OnFilePartRead(std::uint64_t startSize, int status, AsyncHTTPResponseData::Body&& bytes,
                        std::shared_ptr<AsyncHTTPRequestData> requestData, FileTransfer transfer,
                        Callback&& callback);
    void WriteFilePartToSocketStream(bool lastPart, std::uint64_t fileBytes, AsyncHTTPResponseData::Body&& part,
                                     std::shared_ptr<AsyncHTTPRequestData> requestData, FileTransfer transfer,
                                     Callback&& callback);
    // The response: the head by the transfer's own rules, then the plain
    // body or the multipart parser.
    void ReceiveFile(FileTransfer transfer, Callback&& callback);
    void OnFileTransferHead(std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                            Callback&& callback);
    void ProcessFilePart(std::uint64_t bytesToReceive, std::shared_ptr<AsyncHTTPResponseData> response,
                         FileTransfer transfer, Callback&& callback);
    // What follows a file write, told whether the write succeeded.
    using FileWriteContinuation = std::function<void(bool written)>;
    // Writes the first count bytes of the receive buffer to the download
    // file.
    void WriteFilePartToFile(std::uint64_t count, std::shared_ptr<AsyncHTTPResponseData> response,
                             FileTransfer transfer, FileWriteContinuation&& continuation);
    void WriteBytesToFile(AsyncHTTPResponseData::Body&& bytes, const FileTransfer& transfer,
                          FileWriteContinuation&& continuation);
    void ReceiveFilePartFromSocketStream(std::uint64_t bytesToReceive, std::shared_ptr<AsyncHTTPResponseData> response,
                                         FileTransfer transfer, Callback&& callback);
    // A part read from the socket: counted, reported, kept.
    void TakeFilePart(std::uint64_t bytesToReceive, AsyncHTTPResponseData::Body&& part,
                      std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer, Callback&& callback);
    // The multipart/form-data parser: remainingSize counts the body bytes
    // not yet consumed; only a file part's payload is kept.
    void ReceiveMultiPartFromSocketStream(std::uint64_t remainingSize, std::shared_ptr<AsyncHTTPResponseData> response,
                                          FileTransfer transfer, Callback&& callback);
    void ReceiveMultiPartHeadersFromSocketStream(std::uint64_t remainingSize,
                                                 std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                                 Callback&& callback);
    void ReceiveMultiPartBodyFromSocketStream(bool isFilePart, std::uint64_t remainingSize,
                                              std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                              Callback&& callback);
    void ReceiveMultiPartTrailFromSocketStream(std::uint64_t remainingSize,
                                               std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer,
                                               Callback&& callback);
    // Reads more of the body for a stage that needs it, then runs the stage
    // again; failure names the stage in the error line.
    using MultiPartStage = std::function<void(Callback&&)>;
    void ReadMoreMultiPart(const char* failure, std::uint64_t remainingSize,
                           const std::shared_ptr<AsyncHTTPResponseData>& response, const FileTransfer& transfer,
                           Callback&& callback, MultiPartStage stage);
    // Hands the payload gathered so far to the file or the response.
    void FlushMultiPartPayload(const std::shared_ptr<AsyncHTTPResponseData>& response, const FileTransfer& transfer,
                               Callback&& callback, MultiPartStage next);
    void DiscardMultiPartEpilogue(std::uint64_t remainingSize, std::shared_ptr<AsyncHTTPResponseData> response,
                                  FileTransfer transfer, Callback&& callback);
    void EndMultiPart(std::shared_ptr<AsyncHTTPResponseData> response, FileTransfer transfer, Callback&& callback);

    // The driver.
    void SubmitRequestDispatch(const std::string& url, std::shared_ptr<AsyncHTTPRequest> request,
                               Callback&& callback);
    void SubmitRequestDispatch(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    // The caller's callback behind the redirect handler.
    Callback FollowingRedirects(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    void OnAttemptEnded(const URL& url, const std::shared_ptr<AsyncHTTPRequest>& request, Callback& callback,
                        HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response);
    void SubmitSingleRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    void ConnectSendRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback);
    void SendRequest(const URL& url, std::shared_ptr<AsyncHTTPRequest> request, bool reused, Callback&& callback);

    // Receiving the answer.
    void ReceiveResponseStatusLine(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                                   std::shared_ptr<AsyncHTTPResponseData> response, bool reused, Callback&& callback);
    void ReceiveResponse(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                         std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    // Reads until the buffer holds a whole block of lines ended by an empty
    // line (a header block, the trailers), then runs the step; the block
    // may be the empty line alone.
    void ReadLineBlock(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback, const char* failure,
                       std::function<void(Callback&&)> complete);
    void OnHeaderBlock(const URL& url, std::shared_ptr<AsyncHTTPRequest> request,
                       std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    void ReadFixedSizeContent(std::shared_ptr<AsyncHTTPResponseData> response, std::uint64_t length,
                              Callback&& callback);
    void Deliver(const std::shared_ptr<AsyncHTTPResponseData>& response, Callback&& callback);

    // The bodies.
    void ReadChunkedContent(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    // Takes the chunk whose size line is buffered: true when it was buffered
    // whole, so the next one can be taken; false when a read or the end of
    // the exchange took the callback over.
    bool TakeChunk(const std::shared_ptr<AsyncHTTPResponseData>& response, Callback& callback);
    void ReadChunkTrailers(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    // A body that lasts until the server closes: the bytes buffered with the
    // head, then block after block read straight behind the body's end.
    void ReadVariableSizeContent(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    void ReadVariableSizeBlock(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback);
    // False (after ending the exchange) when the body would pass the limit.
    bool WithinBodyLimit(const std::shared_ptr<AsyncHTTPResponseData>& response, std::uint64_t more,
                         Callback& callback);

    // The connection-level transfers: without a socket the exchange ends
    // with NotIssued and the step never runs.
    template <typename Start>
    void Transfer(Callback&& callback, ReadStep step, Start&& start);
    void AsyncWrite(boost::asio::streambuf& buffer, Callback&& callback, ReadStep step);
    // Writes the buffers one after another, in steps of up to kBodyReadSize:
    // a part goes out from where it lies, its framing around it. The caller
    // keeps the bytes alive until the step has run.
    using WriteBuffers = std::array<boost::asio::const_buffer, 3>;
    void AsyncWrite(const WriteBuffers& buffers, Callback&& callback, ReadStep step);
    void AsyncReadUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Callback&& callback,
                        ReadStep step);
    void AsyncRead(boost::asio::streambuf& buffer, std::size_t atLeast, Callback&& callback, ReadStep step);
    // Reads until the buffer is full, up to kBodyReadSize bytes per system
    // read: a large body goes straight into its part in few reads.
    void AsyncRead(boost::asio::mutable_buffer buffer, Callback&& callback, ReadStep step);
    static constexpr std::size_t kBodyReadSize = std::size_t(1) << 20;

    // The error line of a failed step, then the debug line of the unread
    // bytes.
    void LogFailure(const std::string& prefix, const boost::system::error_code& error,
                    boost::asio::streambuf& unread) const;
    void LogPending() const;

    std::shared_ptr<AsyncService> _service;
    std::shared_ptr<AsyncSSLContext> _context;
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<AsyncTCPSocket> _socket;
    bool _ownsSocket = true;
    bool _socketKeepAlive = false;
    std::shared_ptr<HTTPCookieStore> _cookies;
    bool _keepAlive = false;
    // An attempt is under way; only the close and abort lines report it.
    bool _pendingRequest = false;
    std::uint64_t _maxBodySize = kDefaultMaxBodySize;
    FileOpeners _fileOpeners;
};

}  // namespace network
