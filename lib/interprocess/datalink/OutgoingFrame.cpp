#include "interprocess/datalink/OutgoingFrame.h"

namespace interprocess {
namespace {

constexpr std::uintptr_t kPage = 4096;
// Where in the page, counted from the source, the payload goes.
constexpr std::uintptr_t kDistance = kPage / 2;

}  // namespace

void OutgoingFrame::pack(const FrameFields& fields) {
    _size = packedSize(fields);
    // Room for any placement within a page.
    if (_buffer.size() < _size + kPage) {
        _buffer.resize(_size + kPage);
    }
    std::uintptr_t shift = 0;
    if (!fields.payload.empty()) {
        const auto source = reinterpret_cast<std::uintptr_t>(fields.payload.data());
        const auto landing = reinterpret_cast<std::uintptr_t>(_buffer.data()) + payloadOffset(fields);
        shift = (source + kDistance - landing) % kPage;
    }
    std::uint8_t* start = _buffer.data() + shift;
    packFrameAt(fields, start);
    _start = start;
}

}  // namespace interprocess
