#include "FrameEncoder.h"

#include <zlib.h>

#include <cstring>

namespace zqxmedialib {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

bool pixelsDiffer(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t x) {
    return std::memcmp(a + x * kBytesPerPixel, b + x * kBytesPerPixel, kBytesPerPixel) != 0;
}

// The smallest rectangle outside of which two pictures of one size are
// equal; empty when they are equal. Whole rows are compared first, so the
// pixel by pixel search runs only where a bound moves.
FrameEncoder::Rect changedRect(const std::uint8_t* before, const std::uint8_t* after, std::uint32_t width,
                               std::uint32_t height) {
    const std::size_t stride = width * kBytesPerPixel;
    const auto rowDiffers = [&](std::uint32_t y) {
        return std::memcmp(before + y * stride, after + y * stride, stride) != 0;
    };
    std::uint32_t top = 0;
    while (top < height && !rowDiffers(top)) {
        ++top;
    }
    if (top == height) {
        return {};
    }
    std::uint32_t bottom = height;
    while (!rowDiffers(bottom - 1)) {
        --bottom;
    }
    std::uint32_t left = width;
    std::uint32_t right = 0;  // one past the last changed column
    for (std::uint32_t y = top; y < bottom; ++y) {
        const std::uint8_t* a = before + y * stride;
        const std::uint8_t* b = after + y * stride;
        if (left > 0 && std::memcmp(a, b, left * kBytesPerPixel) != 0) {
            std::uint32_t x = 0;
            while (!pixelsDiffer(a, b, x)) {
                ++x;
            }
            left = x;
        }
        if (right < width && std::memcmp(a + right * kBytesPerPixel, b + right * kBytesPerPixel,
                                         (width - right) * kBytesPerPixel) != 0) {
            std::uint32_t x = width;
            while (!pixelsDiffer(a, b, x - 1)) {
                --x;
            }
            right = x;
        }
    }
    return FrameEncoder::Rect{left, top, right - left, bottom - top};
}

// The CRC-32 of `after` from that of `before`, which differs from it only
// inside the rectangle. CRC-32 is linear: changing bytes M into M' in front
// of S more bytes changes the CRC by crc(M) ^ crc(M') moved past S bytes,
// which crc32_combine does (with a zero second CRC). The rows' changes are
// summed from the top, each step moving the sum one row further.
std::uint32_t updatedCrc(std::uint32_t crcBefore, const std::uint8_t* before, const std::uint8_t* after,
                         std::uint32_t width, std::uint32_t height, const FrameEncoder::Rect& rect) {
    if (rect.width == 0 || rect.height == 0) {
        return crcBefore;
    }
    const std::size_t stride = width * kBytesPerPixel;
    const auto spanBytes = static_cast<uInt>(rect.width * kBytesPerPixel);
    const uLong nextRow = crc32_combine_gen(static_cast<z_off_t>(stride));
    uLong change = 0;
    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const std::size_t offset = y * stride + rect.x * kBytesPerPixel;
        const uLong rowChange = crc32(0L, before + offset, spanBytes) ^ crc32(0L, after + offset, spanBytes);
        change = crc32_combine_op(change, rowChange, nextRow);
    }
    const std::size_t end = (rect.y + rect.height - 1) * stride + (rect.x + rect.width) * kBytesPerPixel;
    const std::size_t bytesAfter = stride * height - end;
    return crcBefore ^ static_cast<std::uint32_t>(crc32_combine(change, 0L, static_cast<z_off_t>(bytesAfter)));
}

// The rectangle's rows as one zlib stream, at the fastest level: a live
// picture is worth more than a few bytes.
bool compressRect(const std::uint8_t* pixels, std::uint32_t width, const FrameEncoder::Rect& rect,
                  std::string& out) {
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) {
        return false;
    }
    const std::size_t stride = width * kBytesPerPixel;
    const std::size_t rowBytes = rect.width * kBytesPerPixel;
    out.resize(deflateBound(&stream, static_cast<uLong>(rowBytes * rect.height)));
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    // Rows that follow each other whole are one input.
    const bool contiguous = rect.x == 0 && rowBytes == stride;
    const std::uint32_t inputs = contiguous ? 1 : rect.height;
    int result = Z_OK;
    for (std::uint32_t i = 0; i < inputs && result == Z_OK; ++i) {
        stream.next_in = const_cast<Bytef*>(pixels + (rect.y + i) * stride + rect.x * kBytesPerPixel);
        stream.avail_in = static_cast<uInt>(contiguous ? rowBytes * rect.height : rowBytes);
        result = deflate(&stream, i + 1 == inputs ? Z_FINISH : Z_NO_FLUSH);
    }
    if (inputs == 0) {
        result = deflate(&stream, Z_FINISH);
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace

void FrameEncoder::encode(std::unique_ptr<IVideoFrame> frame, bool withPixels, bool fresh, Encoded& encoded) {
    const auto width = static_cast<std::uint32_t>(frame->Width());
    const auto height = static_cast<std::uint32_t>(frame->Height());
    const std::uint8_t* pixels = frame->Data();
    encoded.width = width;
    encoded.height = height;
    encoded.size = frame->Size();
    encoded.compressed.clear();
    if (pixels == nullptr || frame->Width() <= 0 || frame->Height() <= 0 ||
        encoded.size != std::size_t{width} * height * kBytesPerPixel) {
        // A frame of the program's own making whose bytes are not its
        // pixels: its size and CRC go, nothing is compared or compressed.
        encoded.crc = pixels != nullptr ? static_cast<std::uint32_t>(crc32(0L, pixels, static_cast<uInt>(encoded.size)))
                                        : 0;
        encoded.changed = {};
        encoded.pixels = false;
        _previous.reset();
        return;
    }
    const bool comparable = _previous && _previous->Width() == frame->Width() &&
                            _previous->Height() == frame->Height();
    const Rect whole{0, 0, width, height};
    Rect changed = whole;
    if (comparable) {
        changed = changedRect(_previous->Data(), pixels, width, height);
        encoded.crc = updatedCrc(_previousCrc, _previous->Data(), pixels, width, height, changed);
    } else {
        encoded.crc = static_cast<std::uint32_t>(crc32(0L, pixels, static_cast<uInt>(encoded.size)));
    }
    encoded.changed = fresh ? whole : changed;
    encoded.pixels = withPixels && compressRect(pixels, width, encoded.changed, encoded.compressed);
    _previous = std::move(frame);
    _previousCrc = encoded.crc;
}

}  // namespace zqxmedialib
