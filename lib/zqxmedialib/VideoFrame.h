#pragma once

#include <cstddef>
#include <cstdint>

namespace zqxmedialib {

// One video frame of 32-bit pixels, each one little-endian word 0xAARRGGBB
// (the bytes blue, green, red, alpha), rows packed.
class IVideoFrame {
public:
    // A frame holding a copy of the pixels; null when the byte count does
    // not match the size.
    static IVideoFrame* CreateFromARGB(const std::uint8_t* pixels, std::size_t byteCount, int width, int height,
                                       bool screenContent, int rotation, int timestampMs);

    // Frames nobody took over are freed by deleting them.
    virtual ~IVideoFrame() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual const std::uint8_t* Data() const = 0;
    virtual std::size_t Size() const = 0;
};

// Where a frame provider delivers its frames, from any thread.
class IVideoFrameSink {
public:
    // Takes the frame over.
    virtual void OnFrame(IVideoFrame* frame) = 0;

protected:
    virtual ~IVideoFrameSink() = default;
};

// The program's frame provider: the library tells it where frames go, and
// that they go nowhere any more (null).
class IVideoCaptureListener {
public:
    virtual ~IVideoCaptureListener() = default;
    virtual void OnVideoFrameSinkChange(IVideoFrameSink* sink) = 0;
};

}  // namespace zqxmedialib
