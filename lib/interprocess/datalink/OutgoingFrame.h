#pragma once

#include "interprocess/datalink/Frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace interprocess {

// The frame a sender is sending, packed into a buffer it keeps.
//
// Where the payload lands is chosen against where it comes from: a copy
// whose stores run a little ahead of its loads within the same 4 KiB of
// addresses stalls on every load (the processor takes them for reads of
// what was just stored), up to thirty times slower for a large payload. A
// caller's payload allocated just before the kept buffer lands that way.
// The payload is put half a page from its source instead, which also
// keeps both on the same footing within a cache line.
class OutgoingFrame {
public:
    // Replaces the frame held.
    void pack(const FrameFields& fields);
    const std::uint8_t* data() const { return _start; }
    std::size_t size() const { return _size; }

private:
    std::vector<std::uint8_t> _buffer;
    const std::uint8_t* _start = nullptr;
    std::size_t _size = 0;
};

}  // namespace interprocess
