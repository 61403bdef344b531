#pragma once

#include "network/http/HTTPHeaderList.h"
#include "network/http/HTTPStatusCode.h"
#include "network/http/HTTPVersion.h"

namespace network {

// Whether a connection must be closed after a response, from what the
// response says: an HTTP/1.0 answer keeps it only with "keep-alive", an
// HTTP/1.1 answer closes it only with "close" (whole values of Connection or
// Proxy-Connection, letter case aside), any other version keeps it, and a
// successful CONNECT always keeps it: the connection is the tunnel.
struct HTTPCloseStrategy {
    bool operator()(bool connect, HTTPVersion version, HTTPStatusCode status, const HTTPHeaderList& headers) const;
};

}  // namespace network
