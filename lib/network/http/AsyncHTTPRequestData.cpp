/*
 * Turns a request into the bytes that go on the wire, gathered in one send buffer. WriteHeaders
 * settles the method first, because the request target and several headers depend on whether it is
 * CONNECT, then builds the header block next to a censored copy for the log. WriteBody appends
 * behind it, so it has to be called second, and SetChunked has to come before WriteHeaders to have
 * an effect.
 */
#include "network/http/AsyncHTTPRequestData.h"

#include "common/logging/ILogger.h"
#include "network/cookies/HTTPCookieStore.h"
#include "network/http/AsyncHTTPRequest.h"
#include "network/http/HTTPHeaderList.h"
#include "network/url/SecretNames.h"
#include "network/url/URLForLog.h"

#include <algorithm>
#include <string>

namespace network {

namespace {

const char kLineEnd[] = "\r\n";


// A method set by the caller wins over the other rules. Without one, a contentLength of 10 gives
// PUT even if the request also holds a body in memory.
std::string chooseMethod(const AsyncHTTPRequest& request, std::uint64_t contentLength) {
    if (!request.GetMethod().empty()) {
        return request.GetMethod();
    }
    if (contentLength != 0) {
        return "PUT";
    }
    return request.GetBody().empty() ? "GET" : "POST";
}

// The header block as sent, and the same lines as logged.
class HeaderText {
public:
    // logged: the line as the log shows it; nothing when it is left out.
    void line(const std::string& text, const std::string* logged) {
        _wire += text;
        _wire += kLineEnd;
        // A null logged text keeps the line on the wire and drops it from the log, with no
        // placeholder left behind.
        if (logged != nullptr) {
            _log += *logged;
            _log += '\n';
        }
    }
    void line(const std::string& text) { line(text, &text); }
    const std::string& wire() const { return _wire; }
    std::string log() const {
        std::string text = _log;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

private:
    std::string _wire;
    std::string _log;
};

void append(boost::asio::streambuf& buffer, const void* data, std::size_t size) {
    // An empty body may come with a null data pointer, so nothing is touched for it.
    if (size == 0) {
        return;
    }
    const auto room = buffer.prepare(size);
    std::copy_n(static_cast<const char*>(data), size, static_cast<char*>(room.data()));
    // Bytes written into the prepared room become readable, and so get sent, only once they are
    // committed.
    buffer.commit(size);
}

}  // namespace

AsyncHTTPRequestData::AsyncHTTPRequestData(URL url)
    : _url(std::move(url)), _logger(common::ILogger::create("AsyncHTTPRequestData")) {
    _logger->debug("HTTP request data context created.");
}

AsyncHTTPRequestData::~AsyncHTTPRequestData() {
    _logger->debug("HTTP request data context released.");
}

void AsyncHTTPRequestData::WriteHeaders(const std::shared_ptr<AsyncHTTPRequest>& request,
                                        const std::shared_ptr<HTTPCookieStore>& cookies, bool keepAlive,
                                        std::uint64_t contentLength) {
    _method = chooseMethod(*request, contentLength);
    const std::string& method = _method;
    _connect = HTTPEqualsIgnoringCase(method, "CONNECT");

    HeaderText text;
    const std::string target = requestTarget();
    // The log shows the target without the values of secret query items.
    const std::string loggedLine = method + " " + URLForLog(target) + " HTTP/1.1";
    text.line(method + " " + target + " HTTP/1.1", &loggedLine);
    // Port 0 means the URL names no port: there is none to write.
    std::string host = "Host: " + _url.host;
    // Port 8080, where it is not the URL's default, gives "Host: name:8080"; a default port leaves
    // the bare host name.
    if (_url.port != 0 && !_url.IsDefaultPort()) {
        host += ":" + std::to_string(_url.port);
    }
    text.line(host);
    if (!_connect) {
        text.line("Accept: */*");
    }
    // A non-zero contentLength takes precedence over the size of the body in memory. With
    // contentLength 0 and a 12-byte body the length is 12; with both 0, neither Content-Type nor
    // Content-Length is written.
    const std::uint64_t length = contentLength != 0 ? contentLength : request->GetBody().size();
    if (length != 0) {
        const std::string& type = request->GetContentType();
        text.line("Content-Type: " + (type.empty() ? std::string("application/octet-stream") : type));
        // HTTP does not allow a Content-Length next to chunked framing, where the chunks
        // themselves mark the end of the body.
        if (!_chunked) {
            text.line("Content-Length: " + std::to_string(length));
        }
    }
    // A Connection header of the caller's own replaces the generated one; it is written by the
    // loop below.
    if (!request->HasHeader("Connection")) {
        if (keepAlive) {
            text.line(_connect ? "Proxy-Connection: keep-alive" : "Connection: keep-alive");
        } else if (!_connect) {
            text.line("Connection: close");
        }
    }
    for (const auto& header : request->GetHeaders()) {
        // Credentials (Authorization, a caller's Cookie, tokens) never reach
        // the log.
        const std::string headerLine = header.first + ": " + header.second;
        text.line(headerLine, IsSecretName(header.first) ? nullptr : &headerLine);
    }
    _logger->debug("%s", ("HTTP request headers:\n" + text.log()).c_str());

    std::string block = text.wire();
    // Cookies join the block after the log record has been made, so their values never pass
    // through the logged text.
    const std::string cookieHeader = cookies ? cookies->Get(_url) : std::string();
    if (!cookieHeader.empty()) {
        block += "Cookie: " + cookieHeader + kLineEnd;
        _logger->debug("HTTP 'Cookie' request headers omitted from log.");
    }
    // The empty line ends the header block. It must come after the last header, since whatever
    // follows it is read as body.
    block += kLineEnd;
    append(_sendBuffer, block.data(), block.size());
}

// Reads _connect, so WriteHeaders sets that flag before asking for the target.
std::string AsyncHTTPRequestData::requestTarget() const {
    if (_connect) {
        return _url.ToHTTPConnectString();
    }
    // A URL without a path ("http://host", "http://host?q") asks for the
    // root: an empty target would make the request line invalid.
    const std::string target = _url.ToHTTPGetString();
    return _url.path.empty() ? "/" + target : target;
}

void AsyncHTTPRequestData::WriteBody(const std::shared_ptr<AsyncHTTPRequest>& request, bool bodyFromElsewhere) {
    if (!bodyFromElsewhere) {
        // The bytes are copied, so the request keeps its body and can be sent again.
        append(_sendBuffer, request->GetBody().data(), request->GetBody().size());
    }
}

}  // namespace network
