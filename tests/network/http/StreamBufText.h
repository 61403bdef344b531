#pragma once

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/streambuf.hpp>

#include <algorithm>
#include <string>

namespace testsupport {

// The readable bytes of a stream buffer, left in it.
inline std::string readableText(const boost::asio::streambuf& buffer) {
    const auto data = buffer.data();
    return std::string(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
}

// Appends bytes as if they had been received.
inline void appendText(boost::asio::streambuf& buffer, const std::string& bytes) {
    const auto room = buffer.prepare(bytes.size());
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(room.data()));
    buffer.commit(bytes.size());
}

}  // namespace testsupport
