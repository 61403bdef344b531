#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <memory>

namespace network {

// A read-only view into shared, immutable bytes: what the socket sends and
// receives and what web-socket frames carry. Copies share the storage, so
// queueing, retrying or splitting a send never copies a byte.
class CBYTESubBuffer {
public:
    using Storage = core::NonInitializingBuffer<unsigned char>;

    CBYTESubBuffer() = default;
    // Takes the buffer's storage over without copying; the argument is left
    // empty.
    explicit CBYTESubBuffer(Storage&& buffer);
    // The whole of the shared buffer; empty for an empty pointer.
    explicit CBYTESubBuffer(std::shared_ptr<const Storage> buffer);
    // length bytes from offset within the shared buffer, cut to what it holds.
    CBYTESubBuffer(std::shared_ptr<const Storage> buffer, unsigned long offset, unsigned long length);

    CBYTESubBuffer(const CBYTESubBuffer&) = default;
    CBYTESubBuffer& operator=(const CBYTESubBuffer&) = default;
    // The source is left empty: offset 0, length 0, no buffer.
    CBYTESubBuffer(CBYTESubBuffer&& other) noexcept;
    CBYTESubBuffer& operator=(CBYTESubBuffer&& other) noexcept;

    // The first byte of the view; null without a buffer.
    const unsigned char* GetBuffer() const;
    unsigned long GetOffset() const { return _offset; }
    unsigned long GetLength() const { return _length; }
    const std::shared_ptr<const Storage>& GetStorage() const { return _buffer; }

private:
    unsigned long _offset = 0;
    unsigned long _length = 0;
    std::shared_ptr<const Storage> _buffer;
};

}  // namespace network
