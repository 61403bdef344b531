/*
 * Settles the question from its arguments alone: a successful CONNECT is tested first, then the
 * version picks which header value matters.
 */
#include "network/http/connection/HTTPCloseStrategy.h"

namespace network {

bool HTTPCloseStrategy::operator()(bool connect, HTTPVersion version, HTTPStatusCode status,
                                   const HTTPHeaderList& headers) const {
    if (connect && status >= 200 && status < 300) {
        return false;
    }
    // One matching header is enough: an HTTP/1.1 answer with Connection keep-alive but
    // Proxy-Connection close gives true.
    const auto either = [&headers](const char* value) {
        return HTTPEqualsIgnoringCase(headers.GetHeader("Connection"), value) ||
               HTTPEqualsIgnoringCase(headers.GetHeader("Proxy-Connection"), value);
    };
    switch (version) {
        case HTTPVersion::HTTP_1_0:
            return !either("keep-alive");
        case HTTPVersion::HTTP_1_1:
            return either("close");
        case HTTPVersion::Unrecognised:
            break;
    }
    return false;
}

}  // namespace network
