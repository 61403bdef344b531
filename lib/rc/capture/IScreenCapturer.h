#pragma once

#include "common/helper/Delegate.h"
#include "common/shapes/Rect.h"
#include "rc/monitor/MonitorInfo.h"
#include "zqxmedialib/VideoFrame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

class IRCApplication;

// Turns the Mac's displays into the media session's video: one display or
// all of them side by side, delivered to the media library's frame sink.
// The remote-control application owns it and sets itself as its delegate;
// the capturer never calls it.
class IScreenCapturer : public zqxmedialib::IVideoCaptureListener, public common::Delegate<IRCApplication> {
public:
    enum class ResultCode : std::uint32_t {
        Success = 0,
        ScreenServerStartFailed = 1,
        ScreenServerScreenFailed = 2,
        ScreenCaptureStartFailed = 3,
        MonitorEnumerationFailed = 4,
        CaptureScopeFailed = 5,
        PrimaryMonitorNotFound = 6,
        UnsupportedColorDepth = 7,
        D3dDeviceFailed = 8,
        DesktopDuplicationFailed = 9,
        DesktopDuplicationAccessDenied = 10,
        UnknownError = 11,
    };

    ~IScreenCapturer() override = default;

    virtual ResultCode init() = 0;
    // The rectangles of the displays being captured.
    virtual std::vector<common::shapes::Rect> getCurrentMonitorRects() const = 0;
    // Every display, then the all-displays entry, with the selection.
    virtual MonitorInfo getMonitorInfo() const = 0;
    virtual bool selectMonitor(unsigned int id) = 0;
    virtual void hideWindowsFromCapture(const std::vector<std::uint64_t>& windowIds) = 0;
    virtual bool startCapturing() = 0;
    virtual bool stopCapturing() = 0;
    virtual void pauseCapturing() = 0;
};

// The result's text; empty for a value outside the list.
std::string resultCodeToString(IScreenCapturer::ResultCode code);

}  // namespace rc
