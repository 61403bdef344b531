/*
 * Wraps a copy of raw pixels as an IVideoFrame, after checking that the byte count fits the size,
 * so the caller may reuse its buffer at once.
 */
#include "zqxmedialib/VideoFrame.h"

#include <vector>

namespace zqxmedialib {

namespace {

class ArgbFrame final : public IVideoFrame {
public:
    ArgbFrame(const std::uint8_t* pixels, std::size_t byteCount, int width, int height)
        : _pixels(pixels, pixels + byteCount), _width(width), _height(height) {}

    int Width() const override { return _width; }
    int Height() const override { return _height; }
    const std::uint8_t* Data() const override { return _pixels.data(); }
    std::size_t Size() const override { return _pixels.size(); }

private:
    std::vector<std::uint8_t> _pixels;
    int _width;
    int _height;
};

}  // namespace

IVideoFrame* IVideoFrame::CreateFromARGB(const std::uint8_t* pixels, std::size_t byteCount, int width, int height,
                                         bool /*screenContent*/, int /*rotation*/, int /*timestampMs*/) {
    // The sign is tested before the casts, which would turn a negative size into a huge one.
    // Multiplying as size_t matters: 40000 by 20000 pixels need 3200000000 bytes, more than a
    // 32-bit int holds.
    if (pixels == nullptr || width <= 0 || height <= 0 ||
        byteCount != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return nullptr;
    }
    return new ArgbFrame(pixels, byteCount, width, height);
}

}  // namespace zqxmedialib
