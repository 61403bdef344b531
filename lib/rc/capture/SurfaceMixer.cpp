/*
 * Keeps the latest image of each display and puts them side by side into one buffer for the media
 * library. FrameAvailable() copies a surface in and marks it new; GetFrame() then lays out the
 * requested displays, left to right in the order given. A frame's readOffset tells how much of it
 * is already drawn, so while the layout holds, an unchanged display is not copied again and its
 * pixels stay in _composed. One mutex guards the frames, the buffer and the counters.
 */
#include "rc/capture/SurfaceMixer.h"

#include <algorithm>
#include <cstring>

namespace rc {

void SurfaceMixer::resize(PageAlignedBytes& buffer, std::size_t size, std::uint64_t& growths) {
    // Counts real reallocations: a vector keeps its capacity when it shrinks, so going back to a
    // larger size seen before costs none.
    if (size > buffer.capacity()) {
        ++growths;
    }
    buffer.resize(size);
}

void SurfaceMixer::FrameAvailable(const unsigned int& displayId, const std::shared_ptr<macos::Surface>& surface) {
    if (!surface) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    surface->lock();
    const auto width = static_cast<std::uint32_t>(surface->width());
    const auto height = static_cast<std::uint32_t>(surface->height());
    const std::size_t bytesPerRow = surface->bytesPerRow();
    const std::uint8_t* base = surface->baseAddress();

    VideoFrame& frame = _frames[displayId];
    // Rows are stored without padding, 4 bytes a pixel. For width 1366 that is 5464; if the
    // surface uses 5504 a row, row 2 is read at 11008 and stored at 10928.
    const std::uint32_t rowBytes = width * 4;
    resize(frame.pixels, static_cast<std::size_t>(rowBytes) * height, _growths);
    frame.width = width;
    frame.height = height;
    // 0 marks the whole image as not yet drawn.
    frame.readOffset = 0;
    _newFrame = true;
    if (bytesPerRow == rowBytes) {
        std::memcpy(frame.pixels.data(), base, frame.pixels.size());
    } else {
        for (std::uint32_t row = 0; row < height; ++row) {
            std::memcpy(frame.pixels.data() + static_cast<std::size_t>(row) * rowBytes, base + row * bytesPerRow,
                        rowBytes);
        }
    }
    _bytesCopied += frame.pixels.size();
    surface->unlock();
}

zqxmedialib::IVideoFrame* SurfaceMixer::GetFrame(const std::vector<unsigned int>& displayIds) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_newFrame) {
        return nullptr;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (const unsigned int id : displayIds) {
        const VideoFrame& frame = _frames[id];
        // Displays of 1440 by 900 and 1920 by 1080 make 3360 by 1080, with rows of 13440 bytes.
        width += frame.width;
        height = std::max(height, frame.height);
    }
    const std::size_t composedRow = static_cast<std::size_t>(width) * 4;
    resize(_composed, composedRow * height, _growths);
    if (width != _width || height != _height) {
        // A new layout: what the buffer holds stands at the old places, so
        // every display draws its latest image afresh.
        for (const unsigned int id : displayIds) {
            _frames[id].readOffset = 0;
        }
    }

    compose(displayIds, height);
    _width = width;
    _height = height;
    _newFrame = false;
    if (width == 0 || height == 0) {
        return nullptr;
    }
    return zqxmedialib::IVideoFrame::CreateFromARGB(_composed.data(), _composed.size(), static_cast<int>(width),
                                                    static_cast<int>(height), _screenContent, 0, 0);
}

void SurfaceMixer::compose(const std::vector<unsigned int>& displayIds, std::uint32_t height) {
    if (displayIds.size() == 1) {
        // One display: its rows follow one another in both buffers, so what
        // is left of its frame goes over in one block.
        VideoFrame& frame = _frames[displayIds.front()];
        const std::size_t size = frame.pixels.size();
        if (frame.readOffset < size) {
            // readOffset is 0 or the full size here, so this writes from the start of the buffer.
            std::memcpy(_composed.data(), frame.pixels.data() + frame.readOffset, size - frame.readOffset);
            _bytesCopied += size - frame.readOffset;
        }
        frame.readOffset = static_cast<std::uint32_t>(size);
        return;
    }
    std::size_t offset = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        // With displays of 1440 by 900 and 1920 by 1080, the second starts 5760 bytes into each
        // row. From row 900 the first has nothing left, but its 5760 bytes are still stepped over,
        // or the second would slide left.
        for (const unsigned int id : displayIds) {
            VideoFrame& frame = _frames[id];
            const std::uint32_t rowBytes = frame.width * 4;
            const std::size_t size = frame.pixels.size();
            if (frame.readOffset < size) {
                std::memcpy(_composed.data() + offset, frame.pixels.data() + frame.readOffset, rowBytes);
                _bytesCopied += rowBytes;
                frame.readOffset += rowBytes;
            }
            // At its end the offset stays there: counted on, it would wrap
            // after a few hundred compositions and read past the frame.
            offset += rowBytes;
        }
    }
}

// Both copies count: a new 1440 by 900 image alone adds 5184000 bytes coming in and as many when
// composed.
std::uint64_t SurfaceMixer::bytesCopied() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytesCopied;
}

std::uint64_t SurfaceMixer::bufferGrowths() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _growths;
}

}  // namespace rc
