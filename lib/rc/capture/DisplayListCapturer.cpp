/*
 * Answers display queries from a list filled in init(), without making any stream. init() must run
 * first: it puts the displays and a closing entry for all of them into _monitors, then selects id
 * 0. selectMonitor() moves that selection, and getCurrentMonitorRects() reads it to choose which
 * rectangles to return.
 */
#include "rc/capture/DisplayListCapturer.h"

#include "macos/Displays.h"

#include <algorithm>

namespace rc {

namespace {

// The far edges are summed before the cut to whole numbers: x 1440 with width 1920 gives left 1440
// and right 3360.
common::shapes::Rect rectOf(const macos::PointRect& bounds) {
    return common::shapes::Rect{static_cast<std::int32_t>(bounds.x), static_cast<std::int32_t>(bounds.y),
                                static_cast<std::int32_t>(bounds.x + bounds.width),
                                static_cast<std::int32_t>(bounds.y + bounds.height)};
}

}  // namespace

IScreenCapturer::ResultCode DisplayListCapturer::init() {
    const macos::DisplayConfiguration configuration = macos::displayConfiguration();
    if (configuration.displays.empty()) {
        return ResultCode::PrimaryMonitorNotFound;
    }
    common::shapes::Rect all;
    std::uint32_t index = 0;
    for (const auto& display : configuration.displays) {
        const common::shapes::Rect rect = rectOf(display.bounds);
        all.left = std::min(all.left, rect.left);
        all.top = std::min(all.top, rect.top);
        all.right = std::max(all.right, rect.right);
        all.bottom = std::max(all.bottom, rect.bottom);
        _monitors.addMonitorInfo(Monitor(index++, "Unknown", rect, display.id == configuration.mainDisplay, false));
    }
    // index has moved past the displays here, so with two displays, ids 0 and 1, this entry gets
    // id 2.
    _monitors.addMonitorInfo(Monitor(index, "", all, false, true));
    return selectMonitor(0) ? ResultCode::Success : ResultCode::ScreenServerStartFailed;
}

std::vector<common::shapes::Rect> DisplayListCapturer::getCurrentMonitorRects() const {
    const auto& list = _monitors.monitors();
    // With the all-displays entry selected, the rectangles of the real displays are returned, not
    // the enclosing one.
    const bool all = std::any_of(list.begin(), list.end(), [&](const Monitor& monitor) {
        return monitor.allDisplays && monitor.id == _monitors.selectedMonitorId();
    });
    std::vector<common::shapes::Rect> rects;
    for (const auto& monitor : list) {
        if (!monitor.allDisplays && (all || monitor.id == _monitors.selectedMonitorId())) {
            rects.push_back(monitor.rect);
        }
    }
    return rects;
}

MonitorInfo DisplayListCapturer::getMonitorInfo() const { return _monitors; }

bool DisplayListCapturer::selectMonitor(unsigned int id) {
    const auto& list = _monitors.monitors();
    // An unknown id leaves the earlier selection in place.
    if (std::none_of(list.begin(), list.end(), [id](const Monitor& monitor) { return monitor.id == id; })) {
        return false;
    }
    _monitors.setSelectedMonitorId(id);
    return true;
}

}  // namespace rc
