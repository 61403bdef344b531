#pragma once

#include <boost/asio/streambuf.hpp>

#include <cstddef>
#include <string>

namespace network {

// What the HTTP connection looks for in the bytes it has received and not
// yet read: line ends of the header block, of chunk-size lines and trailers.

// The buffered bytes begin with CRLF: an empty line.
bool StartsWithLineEnd(const boost::asio::streambuf& buffer);
// A CRLF is among the buffered bytes.
bool ContainsLineEnd(const boost::asio::streambuf& buffer);
// The buffered bytes up to the first LF, taken out with it (all of them
// when there is no LF).
std::string TakeLine(boost::asio::streambuf& buffer);
// The length of the line block the buffer begins with, its empty line
// included: 2 for the empty line alone. The block must be complete.
std::size_t LineBlockLength(const boost::asio::streambuf& buffer);

}  // namespace network
