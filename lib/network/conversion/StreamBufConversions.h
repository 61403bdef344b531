#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <boost/asio/streambuf.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

using ByteBuffer = core::NonInitializingBuffer<unsigned char>;

// Every readable byte of the stream buffer, taken out of it.
std::string StreamBufToString(boost::asio::streambuf& sb);
ByteBuffer StreamBufToByteBuffer(boost::asio::streambuf& sb);
// The first min(n, readable) bytes, taken out of it; n = 0 leaves it alone.
ByteBuffer StreamBufToByteBuffer(boost::asio::streambuf& sb, unsigned long n);

// The readable bytes as text, left in the buffer; valid until it changes.
std::string_view StreamBufText(const boost::asio::streambuf& sb);
// Copies the first min(n, readable) bytes to `to` and takes them out:
// how many it copied.
std::size_t StreamBufTake(boost::asio::streambuf& sb, unsigned char* to, std::size_t n);

// The parts' bytes in order in one buffer. A single part is moved out (its
// element is left empty); several are copied into one reservation, each
// part released once copied.
ByteBuffer BufferSequenceToContiguousBuffer(std::vector<ByteBuffer>&& parts);

}  // namespace conversion
