/*
 * Finds CRLF line ends in buffered text; only TakeLine consumes what it finds.
 */
#include "network/http/connection/BufferedLines.h"

#include "network/conversion/StreamBufConversions.h"

#include <algorithm>
#include <string_view>

namespace network {

bool StartsWithLineEnd(const boost::asio::streambuf& buffer) {
    return conversion::StreamBufText(buffer).compare(0, 2, "\r\n") == 0;
}

bool ContainsLineEnd(const boost::asio::streambuf& buffer) {
    return conversion::StreamBufText(buffer).find("\r\n") != std::string_view::npos;
}

std::string TakeLine(boost::asio::streambuf& buffer) {
    const std::string_view text = conversion::StreamBufText(buffer);
    // Without "\n" the whole buffer is the line; if empty, size() - 1 wraps to npos and + 1 gives
    // 0.
    const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    std::string line(text.substr(0, end));
    buffer.consume(end);
    return line;
}

std::size_t LineBlockLength(const boost::asio::streambuf& buffer) {
    // The block must already be complete: "A: b\r\n\r\n" gives 4 + 4 = 8.
    return StartsWithLineEnd(buffer) ? 2 : conversion::StreamBufText(buffer).find("\r\n\r\n") + 4;
}

}  // namespace network
