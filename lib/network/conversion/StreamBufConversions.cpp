#include "network/conversion/StreamBufConversions.h"

#include <algorithm>
#include <cstring>

namespace conversion {

std::string StreamBufToString(boost::asio::streambuf& sb) {
    // A stream buffer's readable bytes are one contiguous range.
    std::string text(static_cast<const char*>(sb.data().data()), sb.size());
    sb.consume(text.size());
    return text;
}

ByteBuffer StreamBufToByteBuffer(boost::asio::streambuf& sb) {
    return StreamBufToByteBuffer(sb, sb.size());
}

ByteBuffer StreamBufToByteBuffer(boost::asio::streambuf& sb, unsigned long n) {
    ByteBuffer bytes;
    const unsigned long taken = std::min<unsigned long>(n, sb.size());
    if (taken == 0) {
        return bytes;
    }
    // Reserved for what is there, not for n: a caller asking for more than
    // has arrived must not make us allocate the difference.
    bytes.reserve(taken);
    const auto* first = static_cast<const unsigned char*>(sb.data().data());
    bytes.insert_from_range(bytes.end(), first, first + taken);
    sb.consume(taken);
    return bytes;
}

std::string_view StreamBufText(const boost::asio::streambuf& sb) {
    return std::string_view(static_cast<const char*>(sb.data().data()), sb.size());
}

std::size_t StreamBufTake(boost::asio::streambuf& sb, unsigned char* to, std::size_t n) {
    const std::size_t taken = std::min(n, sb.size());
    if (taken != 0) {
        std::memcpy(to, sb.data().data(), taken);
        sb.consume(taken);
    }
    return taken;
}

ByteBuffer BufferSequenceToContiguousBuffer(std::vector<ByteBuffer>&& parts) {
    if (parts.empty()) {
        return ByteBuffer();
    }
    if (parts.size() == 1) {
        return std::move(parts.front());
    }
    std::size_t total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    ByteBuffer joined;
    joined.reserve(total);
    // Each part goes as soon as it is copied, so a large body is not held
    // twice while it is joined.
    for (auto& part : parts) {
        joined.insert_from_range(joined.end(), part.begin(), part.end());
        part = ByteBuffer();
    }
    return joined;
}

}  // namespace conversion
