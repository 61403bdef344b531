#pragma once

#include <boost/asio/streambuf.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network {

// The boundary parameter of a multipart Content-Type value, read as RFC 2046
// writes it: the parameter named "boundary" (letter case aside) after the
// media type, its value a quoted string (the quotes and escapes removed) or
// a token that ends at ";" or white space. Nothing when there is none, or
// when it is empty or longer than 70 characters.
std::optional<std::string> MultipartBoundary(const std::string& contentType);

// How many bytes at the end of data begin the delimiter (less than all of
// it): bytes that must wait for the next read before they can be told from
// the delimiter.
std::size_t DelimiterStartAtEnd(std::string_view data, std::string_view delimiter);

// The buffered bytes that still belong to a body of which remainingSize
// bytes are left: what lies beyond it is never parsed as part of it.
inline std::string_view BufferedBody(const boost::asio::streambuf& buffer, std::uint64_t remainingSize) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remainingSize));
    return std::string_view(static_cast<const char*>(buffer.data().data()), size);
}

}  // namespace network
