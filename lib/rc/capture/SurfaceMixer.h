#pragma once

#include "macos/DisplayStream.h"
#include "rc/capture/PageAlignedBytes.h"
#include "zqxmedialib/VideoFrame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace rc {

// Keeps the latest pixels of each captured display and composes them into
// one frame: the displays side by side from left to right in the order
// asked for, aligned at the top. Bytes no display writes keep what they
// held: below a lower display, and where a display sent nothing new (unless
// the composed size changed: then every display is drawn afresh, since the
// old bytes no longer stand where they belong). The buffers are resized in
// place and reused from frame to frame. A display that sent nothing new
// keeps its read offset at its frame's end, however many compositions pass.
class SurfaceMixer {
public:
    struct VideoFrame {
        PageAlignedBytes pixels;  // 4 bytes a pixel, rows packed
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // The byte offset of the next row to compose.
        std::uint32_t readOffset = 0;
    };

    virtual ~SurfaceMixer() = default;

    // Copies the surface's pixels as the display's latest frame.
    void FrameAvailable(const unsigned int& displayId, const std::shared_ptr<macos::Surface>& surface);
    // The composed frame of the displays, owned by the caller; null when no
    // display delivered a frame since the last one.
    zqxmedialib::IVideoFrame* GetFrame(const std::vector<unsigned int>& displayIds);

    // For benchmarks and tests: bytes copied so far, and how often a buffer
    // had to grow.
    std::uint64_t bytesCopied() const;
    std::uint64_t bufferGrowths() const;

private:
    static void resize(PageAlignedBytes& buffer, std::size_t size, std::uint64_t& growths);
    // Copies the displays' rows that are left into the composed buffer.
    void compose(const std::vector<unsigned int>& displayIds, std::uint32_t height);

    mutable std::mutex _mutex;
    std::map<std::uint32_t, VideoFrame> _frames;
    PageAlignedBytes _composed;
    std::uint32_t _width = 0;
    std::uint32_t _height = 0;
    const bool _screenContent = true;
    bool _newFrame = false;
    std::uint64_t _bytesCopied = 0;
    std::uint64_t _growths = 0;
};

}  // namespace rc
