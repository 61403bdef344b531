#include "network/http/Gzip.h"

#include "network/http/GzipBlocks.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace compression {

namespace {

// 15 window bits plus 16: the gzip wrapper only.
constexpr int kGzipWindowBits = 31;

// No deflate stream inflates by more than this factor.
constexpr std::uint64_t kMostDeflateRatio = 1032;

// What a whole member says it holds: the length in its trailer (modulo
// 4 GiB), never more than its input could inflate to nor than `most`.
// Only a hint for the output's room, since nothing vouches for it yet;
// reserving it up front spares the copies of a buffer grown step by step.
std::uint64_t trailerLengthHint(const void* input, std::size_t inputLength, std::uint64_t most) {
    constexpr std::size_t kSmallestMember = 18;
    if (inputLength < kSmallestMember) {
        return 0;
    }
    const auto trailer = static_cast<const unsigned char*>(input) + inputLength - 4;
    const std::uint64_t length = std::uint64_t{trailer[0]} | std::uint64_t{trailer[1]} << 8 |
                                 std::uint64_t{trailer[2]} << 16 | std::uint64_t{trailer[3]} << 24;
    return std::min({length, std::uint64_t{inputLength} * kMostDeflateRatio, most});
}

void reserveForMember(ByteBuffer& output, const void* input, std::size_t inputLength, std::uint64_t most) {
    // One block more than the data, so the step that reads the trailer
    // still finds its room without growing the buffer.
    output.reserve(static_cast<std::size_t>(trailerLengthHint(input, inputLength, most)) +
                   GzipDecompressStream::kBlockSize);
}

}  // namespace

GzipDecompressStream::GzipDecompressStream() : _stream(new z_stream()) {
    // A failed set-up shows as a failing first step.
    inflateInit2(_stream.get(), kGzipWindowBits);
}

GzipDecompressStream::~GzipDecompressStream() {
    inflateEnd(_stream.get());
}

bool GzipDecompressStream::Process(const void* input, std::size_t inputLength, std::size_t& consumed, void* output,
                                   std::size_t outputRoom, std::size_t& produced) {
    const int result = detail::RunZlibStep(*_stream, input, inputLength, output, outputRoom, consumed, produced,
                                           [](z_stream* stream) { return inflate(stream, Z_NO_FLUSH); });
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        consumed = 0;
        produced = 0;
        return false;
    }
    if (result == Z_STREAM_END) {
        _ended = true;
    }
    return result != Z_STREAM_END;
}

bool GzipDecompressStream::Process(const void* input, std::size_t inputLength, ByteBuffer& output) {
    return detail::ProcessInBlocks(input, inputLength, output, _blockSize,
                                   [this](const unsigned char* in, std::size_t length, std::size_t& consumed,
                                          unsigned char* out, std::size_t room, std::size_t& produced) {
                                       return Process(in, length, consumed, out, room, produced);
                                   });
}

bool GzipDecompress(const void* input, std::size_t inputLength, ByteBuffer& output) {
    output.resize(0);
    reserveForMember(output, input, inputLength, SIZE_MAX);
    GzipDecompressStream stream;
    return stream.Process(input, inputLength, output) && (inputLength == 0 || stream.Ended());
}

BoundedGzipResult GzipDecompress(const void* input, std::size_t inputLength, ByteBuffer& output,
                                 std::uint64_t maxOutput) {
    output.resize(0);
    reserveForMember(output, input, inputLength, maxOutput);
    GzipDecompressStream stream;
    // At most one block past the limit is ever held.
    bool tooLarge = false;
    const bool taken = detail::ProcessInBlocks(
        input, inputLength, output, GzipDecompressStream::kBlockSize,
        [&](const unsigned char* in, std::size_t length, std::size_t& consumed, unsigned char* out,
            std::size_t room, std::size_t& produced) {
            const bool goesOn = stream.Process(in, length, consumed, out, room, produced);
            if (output.size() + produced > maxOutput) {
                tooLarge = true;
                return false;
            }
            return goesOn;
        },
        maxOutput > UINT64_MAX - GzipDecompressStream::kBlockSize ? UINT64_MAX
                                                                  : maxOutput + GzipDecompressStream::kBlockSize);
    if (tooLarge) {
        output.resize(0);
        return BoundedGzipResult::TooLarge;
    }
    return taken && (inputLength == 0 || stream.Ended()) ? BoundedGzipResult::Decoded : BoundedGzipResult::Damaged;
}

}  // namespace compression
