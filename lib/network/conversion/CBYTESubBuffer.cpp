/*
 * Builds views as an offset and a length over a shared buffer and keeps both within its size; a
 * moved-from view is reset, so it reports no bytes it no longer holds.
 */
#include "network/conversion/CBYTESubBuffer.h"

#include <algorithm>

namespace network {

// The size is read before the move because _length is declared before _buffer; swapping the
// members would break that.
CBYTESubBuffer::CBYTESubBuffer(Storage&& buffer)
    : _length(buffer.size()), _buffer(std::make_shared<const Storage>(std::move(buffer))) {}

CBYTESubBuffer::CBYTESubBuffer(std::shared_ptr<const Storage> buffer)
    : _length(buffer ? buffer->size() : 0), _buffer(std::move(buffer)) {}

CBYTESubBuffer::CBYTESubBuffer(std::shared_ptr<const Storage> buffer, unsigned long offset, unsigned long length)
    : _buffer(std::move(buffer)) {
    const unsigned long size = _buffer ? _buffer->size() : 0;
    // Clamping the offset first keeps the subtraction below from wrapping. Of 10 bytes, offset 8
    // with length 5 gives length 2, and offset 12 becomes 10 with length 0.
    _offset = std::min(offset, size);
    _length = std::min(length, size - _offset);
}

CBYTESubBuffer::CBYTESubBuffer(CBYTESubBuffer&& other) noexcept
    : _offset(other._offset), _length(other._length), _buffer(std::move(other._buffer)) {
    other._offset = 0;
    other._length = 0;
}

CBYTESubBuffer& CBYTESubBuffer::operator=(CBYTESubBuffer&& other) noexcept {
    if (this != &other) {
        _offset = other._offset;
        _length = other._length;
        _buffer = std::move(other._buffer);
        other._offset = 0;
        other._length = 0;
        other._buffer.reset();
    }
    return *this;
}

const unsigned char* CBYTESubBuffer::GetBuffer() const {
    return _buffer ? _buffer->data() + _offset : nullptr;
}

}  // namespace network
