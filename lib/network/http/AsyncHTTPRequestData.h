#pragma once

#include "network/url/URL.h"

#include <boost/asio/streambuf.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace common {
class ILogger;
}  // namespace common

namespace network {

class AsyncHTTPRequest;
class HTTPCookieStore;

// The writing state of one send of a request: the request line, the header
// block and an in-memory body go into one buffer, so the whole request
// leaves with one write.
class AsyncHTTPRequestData {
public:
    explicit AsyncHTTPRequestData(URL url);
    ~AsyncHTTPRequestData();
    AsyncHTTPRequestData(const AsyncHTTPRequestData&) = delete;
    AsyncHTTPRequestData& operator=(const AsyncHTTPRequestData&) = delete;

    // Appends the request line and the header block. The method is the
    // request's, or PUT for a contentLength (a body sent from a file), POST
    // for an in-memory body, GET otherwise. Cookies come from cookies (may be
    // null) for the URL. The log record leaves out the cookies, every header
    // whose name looks secret (Authorization, Cookie, tokens: IsSecretName)
    // and the values of secret query items.
    void WriteHeaders(const std::shared_ptr<AsyncHTTPRequest>& request, const std::shared_ptr<HTTPCookieStore>& cookies,
                      bool keepAlive, std::uint64_t contentLength);
    // Appends the request's in-memory body unless the body comes from
    // elsewhere (a file upload).
    void WriteBody(const std::shared_ptr<AsyncHTTPRequest>& request, bool bodyFromElsewhere);

    const URL& GetURL() const { return _url; }
    boost::asio::streambuf& SendBuffer() { return _sendBuffer; }
    // Set by WriteHeaders when the method is CONNECT.
    bool IsConnect() const { return _connect; }
    // The method WriteHeaders chose; empty before.
    const std::string& GetMethod() const { return _method; }
    // A chunked upload: WriteHeaders writes no Content-Length.
    void SetChunked(bool chunked) { _chunked = chunked; }
    bool IsChunked() const { return _chunked; }

private:
    std::string requestTarget() const;

    URL _url;
    boost::asio::streambuf _sendBuffer;
    bool _connect = false;
    std::string _method;
    bool _chunked = false;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace network
