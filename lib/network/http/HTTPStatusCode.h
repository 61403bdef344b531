#pragma once

namespace network {

// The outcome of one HTTP exchange: the server's status code, or one of the
// client's own codes below 100 for an exchange that failed before a usable
// status arrived (always delivered with an empty response).
class HTTPStatusCode {
public:
    enum : int {
        // The status line is malformed.
        StatusLineMalformed = 0,
        // The request was not issued: no socket, a socket open to another
        // endpoint, a URL that does not parse, a redirect the connection
        // cannot follow on its supplied socket.
        NotIssued = 1,
        ConnectFailed = 3,
        // Reading or writing failed, or the answer broke the rules of HTTP
        // (a bad length, a bad chunk, a header block or body over its limit).
        TransferFailed = 5,
        // Also produced when a proxy demands authentication while connecting.
        ProxyAuthenticationRequired = 407,
    };

    constexpr HTTPStatusCode(int value = NotIssued) : _value(value) {}
    constexpr operator int() const { return _value; }
    constexpr bool IsFailure() const { return _value < 100; }

private:
    int _value;
};

}  // namespace network
