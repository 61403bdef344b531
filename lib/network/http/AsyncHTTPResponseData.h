#pragma once

#include "common/core/NonInitializingBuffer.h"
#include "network/http/HTTPHeaderList.h"
#include "network/http/HTTPVersion.h"
#include "network/url/URL.h"

#include <boost/asio/streambuf.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace network {

// The reading state of one response: bytes received and not yet consumed,
// the status line's version and status, the headers and the body parts.
class AsyncHTTPResponseData {
public:
    using Body = core::NonInitializingBuffer<unsigned char>;

    // The most the receive buffer holds: it bounds the status line, the
    // header block, a chunk-size line and the trailers. A body is read past
    // it into the body parts.
    static constexpr std::size_t kReceiveBufferLimit = 64 * 1024;

    explicit AsyncHTTPResponseData(URL url);
    ~AsyncHTTPResponseData();
    AsyncHTTPResponseData(const AsyncHTTPResponseData&) = delete;
    AsyncHTTPResponseData& operator=(const AsyncHTTPResponseData&) = delete;

    // Consumes one line and reads "HTTP/x.y" and the status from it. False
    // for a line that is no status line (version and status then unchanged).
    // The status must be a number from 100 to 999: a smaller one would read
    // as one of the client's own failure codes.
    bool ParseStatusLine();
    // Consumes header lines and the empty line that ends the block, which is
    // where the first CR LF CR LF ends it (the delimiter up to which the
    // block is received), so no byte of the block is left for the body:
    // - a line ends at LF; a CR before it is dropped, and a line ended by a
    //   bare LF keeps all its characters;
    // - an empty line that does not complete CR LF CR LF (a bare LF) is
    //   skipped;
    // - a line without ":" names no header and is skipped (it still shows in
    //   the debug record);
    // - a CR inside a line reads as a blank.
    // Stops early, keeping what it read, when the buffer holds no more lines.
    void ParseHeaders();

    // Forgets the status and headers of an interim (1xx) answer, so the
    // final one can be read into the same data; the unread bytes stay.
    void DiscardInterimResponse();

    // For a reader with rules of its own (the file transfer's): the status
    // line it read, and the header list it fills.
    void SetStatusLine(HTTPVersion version, std::uint32_t status) {
        _version = version;
        _status = status;
    }
    HTTPHeaderList& EditHeaders() { return _headers; }

    const URL& GetURL() const { return _url; }
    boost::asio::streambuf& ReceiveBuffer() { return _receiveBuffer; }
    bool IsConnect() const { return _connect; }
    void SetConnect(bool connect) { _connect = connect; }
    // The request was a HEAD: the answer has no body.
    bool IsHead() const { return _head; }
    void SetHead(bool head) { _head = head; }
    // Set when the answer leaves the connection unfit for another exchange
    // whatever its headers say.
    bool IsCloseRequired() const { return _closeRequired; }
    void RequireClose() { _closeRequired = true; }
    HTTPVersion GetVersion() const { return _version; }
    std::uint32_t GetStatus() const { return _status; }
    const HTTPHeaderList& GetHeaders() const { return _headers; }
    // Moves the headers out, for the response handed to the caller.
    HTTPHeaderList TakeHeaders() { return std::move(_headers); }
    std::vector<Body>& BodyParts() { return _bodyParts; }
    // The bytes in the body parts.
    std::uint64_t BodySize() const;
    // A body part with room for at least `room` more bytes behind its end,
    // for a read straight into it (write there, then resize the part). The
    // last part grows in place (by its size, at most 64 MiB at a time), and
    // the buffer's growth remaps a large part's pages rather than copying
    // them: a body read this way stays one part, delivered without a join.
    Body& BodyRoom(std::size_t room);

private:
    URL _url;
    bool _connect = false;
    bool _head = false;
    bool _closeRequired = false;
    boost::asio::streambuf _receiveBuffer{kReceiveBufferLimit};
    HTTPVersion _version = HTTPVersion::Unrecognised;
    std::uint32_t _status = 0;
    HTTPHeaderList _headers;
    std::vector<Body> _bodyParts;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace network
