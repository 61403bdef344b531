#pragma once

#include "macos/DispatchQueue.h"
#include "macos/Displays.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace macos {

// The statuses a display stream delivers (CGDisplayStreamFrameStatus).
enum class FrameStatus {
    FrameComplete = 0,
    FrameIdle = 1,
    FrameBlank = 2,
    Stopped = 3,
};

// The pixel format the streams deliver ('BGRA'): each pixel the bytes blue,
// green, red, alpha.
inline constexpr std::uint32_t kPixelFormatBGRA = 0x42475241;

// A captured frame's buffer (IOSurface): 32-bit BGRA pixels, rows of
// bytesPerRow bytes, which may be more than width x 4. Read it between
// lock and unlock.
class Surface {
public:
    Surface(std::size_t width, std::size_t height, std::size_t bytesPerRow);

    void lock() { ++_locks; }
    void unlock() { --_locks; }
    std::size_t width() const { return _width; }
    std::size_t height() const { return _height; }
    std::size_t bytesPerRow() const { return _bytesPerRow; }
    std::uint8_t* baseAddress() { return _bytes.get(); }
    const std::uint8_t* baseAddress() const { return _bytes.get(); }
    // Locks not yet unlocked.
    int locks() const { return _locks; }

private:
    std::size_t _width;
    std::size_t _height;
    std::size_t _bytesPerRow;
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const;
    };
    // Starting on a page, as a surface of the system's does: copies between
    // buffers at different places in their pages run at half the speed.
    std::unique_ptr<std::uint8_t[], FreeBytes> _bytes;
    int _locks = 0;
};

struct DisplayStreamProperties {
    bool showCursor = false;
    // Seconds between two frames at least; 0 for the display's own rate.
    double minimumFrameTime = 0;
};

// Called on the stream's queue; the surface is null unless a frame is
// complete.
using DisplayStreamHandler =
    std::function<void(FrameStatus status, std::uint64_t displayTime, const std::shared_ptr<Surface>& surface)>;

// A display stream (CGDisplayStreamRef): once started, it delivers the
// display's frames on its queue at its minimum frame time, the next one
// only after the previous delivery has run (it is read meanwhile, into a
// surface of the stream's own that nobody holds any more); stopping it
// delivers Stopped once. Releasing it (destroying the object) stops it; a
// delivery already queued still runs.
class IDisplayStream {
public:
    virtual ~IDisplayStream() = default;
    // The CoreGraphics result, 0 when it started.
    virtual int start() = 0;
    virtual int stop() = 0;
};

// CGDisplayStreamCreateWithDispatchQueue for a display at the output size;
// null for an unknown display, another pixel format, or one a test made
// uncreatable.
std::unique_ptr<IDisplayStream> createDisplayStream(DisplayId display, std::size_t width, std::size_t height,
                                                    std::uint32_t pixelFormat,
                                                    const DisplayStreamProperties& properties, DispatchQueue& queue,
                                                    DisplayStreamHandler handler);

// What the displays show. By default a synthetic pattern that moves with a
// frame counter (syntheticPixel); with an X display named in the stand-in
// settings, its monitors' pixels.
class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // Fills the surface with the display's pixels of that frame; false when
    // the display cannot be read now (the stream delivers an idle frame).
    virtual bool capture(DisplayId display, std::uint64_t frameNumber, Surface& surface) = 0;
};

// Null puts the synthetic pattern back.
void setFrameSource(std::shared_ptr<IFrameSource> source);

// The synthetic pattern's pixel (x, y) of a display's frame, as the 32-bit
// word 0xAARRGGBB: blue follows x and the frame, green y and the display,
// red both coordinates, alpha is opaque.
std::uint32_t syntheticPixel(DisplayId display, std::uint64_t frameNumber, std::size_t x, std::size_t y);

// What tests script of the streams.
struct DisplayStreamScript {
    // Streams deliver only when stepDisplayStreams() asks, not on time.
    bool manualPacing = false;
    // Bytes added at the end of each row of a display's surfaces.
    std::map<DisplayId, std::size_t> rowPadding;
    // CGDisplayStreamStart's result for a display (0 by default).
    std::map<DisplayId, int> startResults;
    // Displays whose streams cannot be created.
    std::set<DisplayId> uncreatable;
    // Statuses a display's stream delivers, one a frame, before its complete
    // frames.
    std::map<DisplayId, std::deque<FrameStatus>> statuses;
};

void setDisplayStreamScript(const DisplayStreamScript& script);
// Each started stream delivers its next frame now; returns once every
// delivery has run on its queue.
void stepDisplayStreams();
// How many streams exist, and how many of them are started.
std::size_t displayStreamCount();
std::size_t startedDisplayStreamCount();

}  // namespace macos
