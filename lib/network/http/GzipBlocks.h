#pragma once

#include "network/http/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace compression::detail {

// Makes room for one more block behind the contents. Room grows at least
// by doubling, so filling a large buffer block by block copies its bytes a
// constant number of times on average instead of once per block.
inline void ReserveBlock(ByteBuffer& buffer, std::size_t block) {
    if (buffer.capacity() - buffer.size() < block) {
        buffer.reserve(std::max(buffer.size() + block, 2 * buffer.capacity()));
    }
}

// zlib counts bytes in 32 bits: one step takes less than 4 GiB.
inline unsigned int zlibCount(std::size_t count) {
    return static_cast<unsigned int>(std::min<std::size_t>(count, UINT_MAX));
}

// One zlib call on the given input and output room, reporting what it took
// and what it wrote; the caller decides what the result means.
template <typename Call>
int RunZlibStep(z_stream& stream, const void* input, std::size_t inputLength, void* output, std::size_t outputRoom,
                std::size_t& consumed, std::size_t& produced, Call call) {
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    stream.avail_in = zlibCount(inputLength);
    stream.next_out = static_cast<Bytef*>(output);
    stream.avail_out = zlibCount(outputRoom);
    const unsigned int inputGiven = stream.avail_in;
    const unsigned int roomGiven = stream.avail_out;
    const int result = call(&stream);
    consumed = inputGiven - stream.avail_in;
    produced = roomGiven - stream.avail_out;
    return result;
}

// The buffer form of a raw step: runs it on the input not yet consumed, with
// all the output room the buffer has free (at least one block, and never
// past outputLimit bytes of output in all, which must lie a block or more
// beyond the output's size), while it goes on and input remains, and
// after the input is all taken for as long as a step fills its room: the
// last bytes of the input may hold more than the room left (inflate holds
// back what did not fit), and what they hold, or the damage in them, shows
// only then. True when all the input was taken and no step failed; a step
// that ends the stream always takes its last bytes, one that fails takes and
// gives nothing. One large room matters for inflate: each call copies the
// last 32 KiB it wrote into its window, so small rooms copy every byte twice.
template <typename Step>
bool ProcessInBlocks(const void* input, std::size_t inputLength, ByteBuffer& output, std::size_t block, Step step,
                     std::uint64_t outputLimit = UINT64_MAX) {
    auto next = static_cast<const unsigned char*>(input);
    std::size_t remaining = inputLength;
    bool roomFilled = false;
    while (remaining != 0 || roomFilled) {
        ReserveBlock(output, block);
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(output.capacity() - output.size(), outputLimit - output.size()));
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const bool goesOn = step(next, remaining, consumed, output.data() + output.size(), room, produced);
        output.resize(output.size() + produced);
        next += consumed;
        remaining -= consumed;
        if (!goesOn) {
            return remaining == 0 && (consumed != 0 || produced != 0);
        }
        if (consumed == 0 && produced == 0) {
            break;
        }
        roomFilled = produced == room;
    }
    return remaining == 0;
}

}  // namespace compression::detail
