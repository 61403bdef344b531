#pragma once

#include "zqxmedialib/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zqxmedialib {

// Turns the provider's frames into what the console gets of them: the size
// and the CRC-32 of the whole picture and, when asked for, the
// zlib-compressed pixels of the rectangle that changed since the frame
// before (the whole picture when the console has none to update). A screen
// changes little from one frame to the next: comparing it with the previous
// frame, which the encoder keeps, costs a fraction of compressing it whole,
// and the CRC-32 follows from the previous one and the rows that changed.
// One thread at a time.
class FrameEncoder {
public:
    struct Rect {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    struct Encoded {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::size_t size = 0;
        std::uint32_t crc = 0;
        bool pixels = false;
        // With pixels: the rectangle whose rows `compressed` holds, top to
        // bottom, 4 bytes a pixel; empty when nothing changed.
        Rect changed;
        std::string compressed;
    };

    // `fresh`: the console holds no picture to update, so all pixels go.
    // Pixels that cannot be compressed are left out (`pixels` false).
    void encode(std::unique_ptr<IVideoFrame> frame, bool withPixels, bool fresh, Encoded& encoded);

private:
    std::unique_ptr<IVideoFrame> _previous;
    std::uint32_t _previousCrc = 0;
};

}  // namespace zqxmedialib
