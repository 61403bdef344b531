/*
 * Bounded copying into and out of a caller's memory area: both classes advance a position and
 * shrink the room left by the same count, so the two together keep pointing at the area's end.
 */
#include "network/conversion/MemoryArea.h"

#include <algorithm>
#include <cstring>

namespace persistence {

namespace {

// Copies what fits of n bytes, counts it off the room left and returns it.
unsigned long copyWhatFits(unsigned char* to, unsigned char const* from, unsigned long n, unsigned long& remaining) {
    const unsigned long k = std::min(n, remaining);
    // memcpy may not be given a null pointer even for zero bytes, so nothing is called when
    // nothing fits.
    if (k != 0) {
        std::memcpy(to, from, k);
    }
    remaining -= k;
    return k;
}

}  // namespace

MemoryWriter::MemoryWriter(unsigned char* area, unsigned long size)
    : _start(area), _remaining(size), _position(area) {}

bool MemoryWriter::write(unsigned char const* data, unsigned long n) {
    if (n == 0) {
        return true;
    }
    // With 3 bytes left, a write of 5 copies 3, leaves no room and returns false; the prefix stays
    // written.
    const unsigned long k = copyWhatFits(_position, data, n, _remaining);
    _position += k;
    return k == n;
}

MemoryReader::MemoryReader(unsigned char const* area, unsigned long size)
    : _start(area), _remaining(size), _position(area) {}

bool MemoryReader::read(unsigned char* out, unsigned long n) {
    const unsigned long k = copyWhatFits(out, _position, n, _remaining);
    _position += k;
    return k == n;
}

}  // namespace persistence
