#pragma once

#include <boost/asio/streambuf.hpp>

#include <string>

namespace network {

// The debug line that follows a failed read: "Data received: " and the
// unread bytes, taken out of the buffer, as lower-case hexadecimal. Lines
// that look as if they carry credentials (Set-Cookie, Authorization, a
// token: IsSecretName) are left out of it.
std::string ReceivedDataLogLine(boost::asio::streambuf& buffer);

}  // namespace network
