/*
 * Turns a frame into the bytes of one queue message and back. Packing works out the full size
 * first, then the put helpers write the fields in turn, each returning the position where the next
 * one goes. Unpacking reads through a cursor that checks each request against the bytes left, so a
 * wrong length ends in an error line, not a read past the end. Both directions must keep the same
 * field order, since nothing in the bytes names a field.
 */
#include "interprocess/datalink/Frame.h"

#include "common/logging/ILogger.h"

#include <cstring>

namespace interprocess {
namespace {

std::uint8_t* putUnsigned(std::uint8_t* out, std::uint64_t value) {
    // Lowest byte first, whatever the processor's own order: 261 is written as 5, 1 and six zeros.
    for (int shift = 0; shift < 64; shift += 8) {
        *out++ = static_cast<std::uint8_t>(value >> shift);
    }
    return out;
}

std::uint8_t* putFlag(std::uint8_t* out, bool value) {
    *out = value ? 1 : 0;
    return out + 1;
}

std::uint8_t* putSized(std::uint8_t* out, const void* bytes, std::size_t size) {
    out = putUnsigned(out, size);
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (size > 0) {
        std::memcpy(out, bytes, size);
    }
    return out + size;
}

// Takes bytes off the front of a message. Asking for more than is left, or
// for nothing, logs an error and gives nothing.
class ReadingCursor {
public:
    ReadingCursor(const std::uint8_t* data, std::size_t size, const common::ILogger& logger)
        : _next(data), _left(size), _logger(logger) {}

    // The bytes taken stay where they are; nothing when they cannot be taken.
    struct Bytes {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    Bytes take(std::uint64_t count) {
        // Compared in 64 bits before the cast below, so a huge length is refused, not cut down. A
        // refusal leaves the cursor in place: the next read starts at the same byte.
        if (count > _left) {
            _logger.error("Try to read more bytes than buffer size. Buffer size: %lu, Try to read: %lu",
                          static_cast<unsigned long>(_left), static_cast<unsigned long>(count));
            return {};
        }
        if (count == 0) {
            _logger.error("Try to read 0 bytes.");
            return {};
        }
        const Bytes bytes{_next, static_cast<std::size_t>(count)};
        _next += count;
        _left -= count;
        return bytes;
    }

    std::uint64_t readUnsigned() {
        const Bytes bytes = take(8);
        std::uint64_t value = 0;
        // With fewer than eight bytes left the loop does not run and the value is 0; a sized read
        // then asks for 0 bytes, which logs a second error.
        for (std::size_t i = 0; i < bytes.size; ++i) {
            value |= static_cast<std::uint64_t>(bytes.data[i]) << (8 * i);
        }
        return value;
    }

    bool readFlag() {
        const Bytes bytes = take(1);
        return bytes.size != 0 && bytes.data[0] != 0;
    }

    void readSized(std::vector<std::uint8_t>& out) {
        const Bytes bytes = take(readUnsigned());
        out.assign(bytes.data, bytes.data + bytes.size);
    }

    std::string readText() {
        const Bytes bytes = take(readUnsigned());
        if (bytes.size == 0) {
            return {};
        }
        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
    }

private:
    const std::uint8_t* _next;
    std::size_t _left;
    const common::ILogger& _logger;
};

}  // namespace

std::vector<std::uint8_t> packFrame(const Frame& frame) {
    const FrameFields fields{frame.from, frame.to, frame.sync, frame.id, frame.toListener, frame.ack, frame.payload};
    std::vector<std::uint8_t> out(packedSize(fields));
    packFrameAt(fields, out.data());
    return out;
}

std::size_t packedSize(const FrameFields& fields) { return payloadOffset(fields) + fields.payload.size(); }

// The overhead already counts the payload's own length field: three lengths and the id at 8 bytes,
// three flags at 1. Addresses of 2 and 3 characters put the payload at 40.
std::size_t payloadOffset(const FrameFields& fields) {
    return kFrameOverhead + fields.from.size() + fields.to.size();
}

void packFrameAt(const FrameFields& fields, std::uint8_t* at) {
    std::uint8_t* next = at;
    next = putSized(next, fields.from.data(), fields.from.size());
    next = putSized(next, fields.to.data(), fields.to.size());
    next = putFlag(next, fields.sync);
    next = putUnsigned(next, static_cast<std::uint64_t>(fields.id));
    next = putFlag(next, fields.toListener);
    next = putFlag(next, fields.ack);
    putSized(next, fields.payload.data(), fields.payload.size());
}

UnpackedFrame unpackFrame(const std::uint8_t* data, std::size_t size, const common::ILogger& logger) {
    ReadingCursor cursor(data, size, logger);
    UnpackedFrame result;
    Frame& frame = result.frame;
    frame.from = cursor.readText();
    if (frame.from.empty()) {
        logger.error("From is empty in message");
        return result;
    }
    frame.to = cursor.readText();
    if (frame.to.empty()) {
        logger.error("To is empty in message");
        return result;
    }
    frame.sync = cursor.readFlag();
    frame.id = static_cast<std::int64_t>(cursor.readUnsigned());
    frame.toListener = cursor.readFlag();
    frame.ack = cursor.readFlag();
    cursor.readSized(frame.payload);
    // Set even when a later field was cut short: it tells only that both addresses were there.
    result.hasFields = true;
    return result;
}

}  // namespace interprocess
