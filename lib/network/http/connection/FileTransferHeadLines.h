#pragma once

#include "network/http/HTTPHeaderList.h"
#include "network/http/HTTPVersion.h"

#include <boost/asio/streambuf.hpp>

#include <cstdint>

namespace network {

// The file transfer's reading of a head, narrower than the ordinary
// response path's and part of its contract.

// Takes the status line out of the buffer as a text stream reads it: the
// version token, the status number and the rest of the line up to its LF.
// False when one of them is missing, the token does not begin with "HTTP/"
// (letter case counts) or the status lies outside 100 to 999 (a smaller one
// would read as one of the client's own codes). "HTTP/1.1" and "HTTP/1.0"
// give their versions; any other "HTTP/" token is accepted as unrecognised.
bool TakeTransferStatusLine(boost::asio::streambuf& buffer, HTTPVersion& version, std::uint32_t& status);

// Takes header lines out of the buffer, each up to its LF, until the blank
// line (consumed) or the end of what is buffered, and appends them to the
// list in arrival order. A line is split at its first colon: the name
// before it unchanged, the value after it with leading white space removed
// and trailing white space kept, less the CR that ends the line. A line
// without a colon is kept too: the whole line as its name and as its value.
void TakeTransferHeaderLines(boost::asio::streambuf& buffer, HTTPHeaderList& headers);

}  // namespace network
