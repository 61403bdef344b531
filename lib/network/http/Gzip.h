#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

namespace compression {

using ByteBuffer = core::NonInitializingBuffer<unsigned char>;

// Deflate into the gzip format at level 9, block by block. Used as: any
// number of Process calls, then Finish until nothing is pending.
class GzipCompressStream {
public:
    static constexpr std::uint64_t kBlockSize = 16384;

    GzipCompressStream();
    ~GzipCompressStream();
    GzipCompressStream(const GzipCompressStream&) = delete;
    GzipCompressStream& operator=(const GzipCompressStream&) = delete;

    // One deflate step without flushing; false on a zlib error (then
    // consumed and produced are 0).
    bool Process(const void* input, std::size_t inputLength, std::size_t& consumed, void* output,
                 std::size_t outputRoom, std::size_t& produced);
    // One finishing step; true while more output is pending.
    bool Finish(void* output, std::size_t outputRoom, std::size_t& produced);
    // Compresses all the input, appending to output; true when all of it was
    // taken.
    bool Process(const void* input, std::size_t inputLength, ByteBuffer& output);
    bool Process(const ByteBuffer& input, ByteBuffer& output);
    // Appends the rest of the gzip stream; always true.
    bool Finish(ByteBuffer& output);

private:
    std::uint64_t _blockSize = kBlockSize;
    std::unique_ptr<z_stream_s> _stream;
};

// Inflate of a gzip stream, block by block.
class GzipDecompressStream {
public:
    static constexpr std::uint64_t kBlockSize = 16384;

    GzipDecompressStream();
    ~GzipDecompressStream();
    GzipDecompressStream(const GzipDecompressStream&) = delete;
    GzipDecompressStream& operator=(const GzipDecompressStream&) = delete;

    // One inflate step without flushing; true while the stream goes on
    // (false at its end and on damaged data).
    bool Process(const void* input, std::size_t inputLength, std::size_t& consumed, void* output,
                 std::size_t outputRoom, std::size_t& produced);
    // Decompresses all the input, appending to output; true when all of it
    // was taken. Input may come in parts: a stream that has not reached its
    // end yet succeeds with all that it held so far (Ended tells); damaged
    // data, and bytes after the end of the gzip member, fail.
    bool Process(const void* input, std::size_t inputLength, ByteBuffer& output);
    // The gzip member's end (its trailer, with a CRC and length that match
    // the data) has been read.
    bool Ended() const { return _ended; }

private:
    std::uint64_t _blockSize = kBlockSize;
    std::unique_ptr<z_stream_s> _stream;
    bool _ended = false;
};

// Empties output (keeping its storage) and decompresses the gzip input into
// it. True only for a whole member (or an empty input): a stream cut short
// fails like damaged data, with what it held in output, since its end is
// what vouches for the data (the CRC and the length).
bool GzipDecompress(const void* input, std::size_t inputLength, ByteBuffer& output);

// The same, stopping once the output would pass maxOutput bytes: a few
// kilobytes of a peer's input can inflate to gigabytes. Damaged also stands
// for a stream cut short.
enum class BoundedGzipResult { Decoded, Damaged, TooLarge };
BoundedGzipResult GzipDecompress(const void* input, std::size_t inputLength, ByteBuffer& output,
                                 std::uint64_t maxOutput);

// Writes the gzip form of the input file to the output file. False when the
// input cannot be opened or read (the output is then not created, or left
// incomplete) or the output cannot be written.
bool GzipCompressFile(boost::filesystem::path input, boost::filesystem::path output);

}  // namespace compression
