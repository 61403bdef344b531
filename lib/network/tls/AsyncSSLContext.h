#pragma once

#include <boost/asio/ssl/context.hpp>

namespace network {

// The one TLS client context of a network factory, shared by every socket it
// makes: the version-flexible method without SSLv3 and without compression,
// peer verification, and a trust store filled once, at construction, from
// the system's keychains and OpenSSL's default locations.
class AsyncSSLContext : public boost::asio::ssl::context {
public:
    AsyncSSLContext();
};

}  // namespace network
