#pragma once

#include "rc/capture/IScreenCapturer.h"

namespace rc {

// Lists the active displays and the all-displays entry and keeps the
// selection, but captures nothing yet: no frame reaches the sink.
class DisplayListCapturer final : public IScreenCapturer {
public:
    void OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* /*sink*/) override {}
    ResultCode init() override;
    std::vector<common::shapes::Rect> getCurrentMonitorRects() const override;
    MonitorInfo getMonitorInfo() const override;
    bool selectMonitor(unsigned int id) override;
    void hideWindowsFromCapture(const std::vector<std::uint64_t>& /*windowIds*/) override {}
    bool startCapturing() override { return true; }
    bool stopCapturing() override { return true; }
    void pauseCapturing() override {}

private:
    MonitorInfo _monitors;
};

}  // namespace rc
