/*
 * Wraps one zlib deflate state that turns its input into a gzip stream. The raw Process and Finish
 * make a single deflate call each, and the ByteBuffer forms repeat them while growing the output.
 * The state carries over between calls, so input must be given in order and none may follow once
 * finishing has begun.
 */
#include "network/http/Gzip.h"

#include "network/http/GzipBlocks.h"

#include <zlib.h>

namespace compression {

namespace {

constexpr int kLevel = 9;
// 15 window bits (32 KiB) plus 16: the gzip wrapper.
constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 9;

}  // namespace

// The parentheses zero the struct: deflateInit2 reads the allocator fields from it, and null ones
// select zlib's own allocator.
GzipCompressStream::GzipCompressStream() : _stream(new z_stream()) {
    // A failed set-up shows as a failing first step.
    deflateInit2(_stream.get(), kLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
}

GzipCompressStream::~GzipCompressStream() {
    deflateEnd(_stream.get());
}

bool GzipCompressStream::Process(const void* input, std::size_t inputLength, std::size_t& consumed, void* output,
                                 std::size_t outputRoom, std::size_t& produced) {
    const int result = detail::RunZlibStep(*_stream, input, inputLength, output, outputRoom, consumed, produced,
                                           [](z_stream* stream) { return deflate(stream, Z_NO_FLUSH); });
    // Z_BUF_ERROR only means that no progress was possible with this input and room; the stream
    // can go on with more of either.
    if (result != Z_OK && result != Z_BUF_ERROR) {
        consumed = 0;
        produced = 0;
        return false;
    }
    return true;
}

bool GzipCompressStream::Finish(void* output, std::size_t outputRoom, std::size_t& produced) {
    std::size_t consumed = 0;
    const int result = detail::RunZlibStep(*_stream, nullptr, 0, output, outputRoom, consumed, produced,
                                           [](z_stream* stream) { return deflate(stream, Z_FINISH); });
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        produced = 0;
    }
    // Z_OK here means the room ran out before the end of the stream was written; Z_STREAM_END
    // means that nothing is left.
    return result == Z_OK || result == Z_BUF_ERROR;
}

bool GzipCompressStream::Process(const void* input, std::size_t inputLength, ByteBuffer& output) {
    return detail::ProcessInBlocks(input, inputLength, output, _blockSize,
                                   [this](const unsigned char* in, std::size_t length, std::size_t& consumed,
                                          unsigned char* out, std::size_t room, std::size_t& produced) {
                                       return Process(in, length, consumed, out, room, produced);
                                   });
}

bool GzipCompressStream::Process(const ByteBuffer& input, ByteBuffer& output) {
    return Process(input.data(), input.size(), output);
}

bool GzipCompressStream::Finish(ByteBuffer& output) {
    for (;;) {
        detail::ReserveBlock(output, _blockSize);
        std::size_t produced = 0;
        // Writes into reserved room past size(); the bytes become contents only through the resize
        // that follows.
        const bool pending = Finish(output.data() + output.size(), _blockSize, produced);
        output.resize(output.size() + produced);
        if (!pending || produced == 0) {
            return true;
        }
    }
}

}  // namespace compression
