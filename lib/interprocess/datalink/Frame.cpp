#include "interprocess/datalink/Frame.h"

#include "common/logging/ILogger.h"

namespace interprocess {
namespace {

void appendUnsigned(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendFlag(std::vector<std::uint8_t>& out, bool value) { out.push_back(value ? 1 : 0); }

template <typename Bytes>
void appendSized(std::vector<std::uint8_t>& out, const Bytes& bytes) {
    appendUnsigned(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Takes bytes off the front of a message. Asking for more than is left, or
// for nothing, logs an error and gives nothing.
class ReadingCursor {
public:
    ReadingCursor(const std::uint8_t* data, std::size_t size, const common::ILogger& logger)
        : _next(data), _left(size), _logger(logger) {}

    std::vector<std::uint8_t> take(std::uint64_t count) {
        if (count > _left) {
            _logger.error("Try to read more bytes than buffer size. Buffer size: %lu, Try to read: %lu",
                          static_cast<unsigned long>(_left), static_cast<unsigned long>(count));
            return {};
        }
        if (count == 0) {
            _logger.error("Try to read 0 bytes.");
            return {};
        }
        std::vector<std::uint8_t> bytes(_next, _next + count);
        _next += count;
        _left -= count;
        return bytes;
    }

    std::uint64_t readUnsigned() {
        const auto bytes = take(8);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        }
        return value;
    }

    bool readFlag() {
        const auto bytes = take(1);
        return !bytes.empty() && bytes[0] != 0;
    }

    std::vector<std::uint8_t> readSized() { return take(readUnsigned()); }

    std::string readText() {
        const auto bytes = readSized();
        return std::string(bytes.begin(), bytes.end());
    }

private:
    const std::uint8_t* _next;
    std::size_t _left;
    const common::ILogger& _logger;
};

}  // namespace

std::vector<std::uint8_t> packFrame(const Frame& frame) {
    std::vector<std::uint8_t> out;
    out.reserve(kFrameOverhead + frame.from.size() + frame.to.size() + frame.payload.size());
    appendSized(out, frame.from);
    appendSized(out, frame.to);
    appendFlag(out, frame.sync);
    appendUnsigned(out, static_cast<std::uint64_t>(frame.id));
    appendFlag(out, frame.toListener);
    appendFlag(out, frame.ack);
    appendSized(out, frame.payload);
    return out;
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
    frame.payload = cursor.readSized();
    result.hasFields = true;
    return result;
}

}  // namespace interprocess
