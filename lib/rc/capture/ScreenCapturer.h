#pragma once

#include "common/logging/ILogger.h"
#include "macos/DispatchQueue.h"
#include "macos/DisplayStream.h"
#include "rc/capture/IScreenCapturer.h"
#include "rc/capture/SurfaceMixer.h"
#include "rc/monitor/Monitor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace rc {

// Captures the selected display, or every display, with one display stream
// each, all delivering on one serial queue; every completed frame of any of
// them is composed with the latest of the others and goes to the media
// library's sink. The entries are listed once, by init().
//
// The streams and the sink are shared with the capture queue and read and
// written atomically. A capturer that stops, loses its sink or goes first
// waits for the frame under way on its queue, so no frame reaches a sink
// after it was taken away and the mixer never goes while a frame uses it.
class ScreenCapturer final : public IScreenCapturer {
public:
    // One display, or the entry for all of them, with its stream.
    struct DisplayInfo : Monitor {
        DisplayInfo(const Monitor& monitor, std::uint32_t displayId, ScreenCapturer& owner);

        // A primary entry first; the all-displays entry after the real
        // displays; else by id.
        bool operator<(const DisplayInfo& other) const;

        bool InitThisMonitor() const;
        bool StartScreenCapture() const;
        void StopScreenCapture(bool release) const;
        bool hasStream() const { return stream() != nullptr; }

        // The CoreGraphics display id; for the all-displays entry, the number
        // of displays.
        std::uint32_t displayId;

    private:
        std::shared_ptr<macos::IDisplayStream> stream() const { return std::atomic_load(&_stream); }
        void onFrame(macos::FrameStatus status, const std::shared_ptr<macos::Surface>& surface) const;

        // The stream is all that changes, so the entries can sit in a set.
        mutable std::shared_ptr<macos::IDisplayStream> _stream;
        ScreenCapturer& _owner;
    };

    ScreenCapturer(bool showCursor, unsigned long framesPerSecond, std::unique_ptr<common::ILogger> logger);
    ~ScreenCapturer() override;

    void OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* sink) override;
    ResultCode init() override;
    std::vector<common::shapes::Rect> getCurrentMonitorRects() const override;
    MonitorInfo getMonitorInfo() const override;
    bool selectMonitor(unsigned int id) override;
    void hideWindowsFromCapture(const std::vector<std::uint64_t>& /*windowIds*/) override {}
    bool startCapturing() override;
    bool stopCapturing() override;
    void pauseCapturing() override;

    ResultCode QueryMonitorInfos();
    std::string GetDisplayName(std::uint32_t displayId) const;
    // On the capture queue: composes the captured displays' latest frames.
    void CaptureFrame();

    // For benchmarks and tests.
    const SurfaceMixer& mixer() const { return _mixer; }

private:
    const DisplayInfo* findEntry(std::uint32_t id) const;
    // Whether the entry's display is captured for that selection.
    static bool isSelected(const DisplayInfo& entry, const DisplayInfo& selected);
    // The selection's streams that a lost sink released, made again.
    void remakeReleasedStreams();
    // Waits for the frame under way on the capture queue.
    void drainCaptureQueue();

    std::set<DisplayInfo> _entries;
    std::atomic<std::uint32_t> _selectedId{Monitor::kNone};
    const bool _showCursor;
    const std::uint64_t _framesPerSecond;
    SurfaceMixer _mixer;
    std::unique_ptr<common::ILogger> _logger;
    std::atomic<zqxmedialib::IVideoFrameSink*> _sink{nullptr};
    // The selection, the sink and the media library's calls change the
    // streams from the main thread and the library's: one at a time.
    std::recursive_mutex _controlMutex;
    macos::DispatchQueue _queue{"com.kelvoro.quillon"};
};

}  // namespace rc
