/*
 * Captures displays through streams whose frames are composed by a mixer and handed to a sink.
 * init() lists the displays and makes the streams of the first selection; capture starts once
 * OnVideoFrameSinkChange() brings a sink. From then on the capture queue runs onFrame(), which
 * stores the surface in the mixer and calls CaptureFrame(). The control calls change streams under
 * _controlMutex, while the capture queue reads them without it, through atomic loads. The set of
 * entries must therefore stay unchanged once streams run.
 */
#include "rc/capture/ScreenCapturer.h"

#include "common/logging/ForeignText.h"
#include "macos/Displays.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

namespace rc {

namespace {

common::shapes::Rect rectOf(const macos::PointRect& bounds) {
    return common::shapes::Rect{static_cast<std::int32_t>(bounds.x), static_cast<std::int32_t>(bounds.y),
                                static_cast<std::int32_t>(bounds.x + bounds.width),
                                static_cast<std::int32_t>(bounds.y + bounds.height)};
}

// The result holds an origin and a size, so the far edges are computed and turned back: x -1920,
// width 1920 joined with x 0, width 1440 gives x -1920, width 3360.
macos::PointRect unionOf(const macos::PointRect& a, const macos::PointRect& b) {
    // CGRectUnion: an empty rectangle adds nothing.
    if (a.width == 0 && a.height == 0) {
        return b;
    }
    if (b.width == 0 && b.height == 0) {
        return a;
    }
    const double left = std::min(a.x, b.x);
    const double top = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y + a.height, b.y + b.height);
    return macos::PointRect{left, top, right - left, bottom - top};
}

}  // namespace

ScreenCapturer::DisplayInfo::DisplayInfo(const Monitor& monitor, std::uint32_t displayId, ScreenCapturer& owner)
    : Monitor(monitor), displayId(displayId), _owner(owner) {}

// This order also sets the left-to-right place in the composed picture, as CaptureFrame() walks
// the set. With displays 0, 1 and 2, of which 1 is primary, the set runs 1, 0, 2, then the
// all-displays entry 3.
bool ScreenCapturer::DisplayInfo::operator<(const DisplayInfo& other) const {
    if (primary != other.primary) {
        return primary;
    }
    if (allDisplays != other.allDisplays) {
        return !allDisplays;
    }
    return id < other.id;
}

// Makes the stream but does not start it; StartScreenCapture() does that, and a null result from
// createDisplayStream() shows up there.
bool ScreenCapturer::DisplayInfo::InitThisMonitor() const {
    if (hasStream()) {
        _owner._logger->info("There is a valid stream, stop it before.");
        StopScreenCapture(true);
    }
    _owner._logger->info("start screen capture, show cursor: %d, min frame rate: %d.", _owner._showCursor ? 1 : 0,
                         static_cast<int>(_owner._framesPerSecond));
    macos::DisplayStreamProperties properties;
    properties.showCursor = _owner._showCursor;
    // The rate becomes a shortest interval in seconds: 30 gives about 0.033. A rate of 0 stays
    // 0.0, since the division would give infinity.
    properties.minimumFrameTime =
        _owner._framesPerSecond == 0 ? 0.0 : 1.0 / static_cast<double>(_owner._framesPerSecond);
    // The callback keeps a bare pointer to this entry. It stays valid because set nodes do not
    // move and the destructor drains the queue before the entries go.
    std::shared_ptr<macos::IDisplayStream> created = macos::createDisplayStream(
        displayId, static_cast<std::size_t>(rect.right - rect.left), static_cast<std::size_t>(rect.bottom - rect.top),
        macos::kPixelFormatBGRA, properties, _owner._queue,
        [this](macos::FrameStatus status, std::uint64_t /*displayTime*/,
               const std::shared_ptr<macos::Surface>& surface) { onFrame(status, surface); });
    std::atomic_store(&_stream, std::move(created));
    return true;
}

void ScreenCapturer::DisplayInfo::onFrame(macos::FrameStatus status,
                                          const std::shared_ptr<macos::Surface>& surface) const {
    switch (status) {
        case macos::FrameStatus::FrameComplete:
            // The mixer must have the surface first, as GetFrame() returns null until a new image
            // was stored.
            _owner._mixer.FrameAvailable(displayId, surface);
            _owner.CaptureFrame();
            break;
        case macos::FrameStatus::FrameIdle:
            _owner._logger->debug("Frame idle. DisplayId: %d", static_cast<int>(displayId));
            break;
        case macos::FrameStatus::FrameBlank:
            _owner._logger->debug("Frame blank. DisplayId: %d", static_cast<int>(displayId));
            break;
        case macos::FrameStatus::Stopped:
            _owner._logger->debug("Frame stopped. DisplayId: %d", static_cast<int>(displayId));
            break;
    }
}

bool ScreenCapturer::DisplayInfo::StartScreenCapture() const {
    // The local shared_ptr keeps the stream alive through start() even if another thread clears
    // _stream meanwhile.
    const auto current = stream();
    if (!current) {
        _owner._logger->warning("Screen capture could not start, stream is not available");
        return false;
    }
    const int result = current->start();
    if (result != 0) {
        _owner._logger->error("Display stream start failed. Error: %d", result);
    }
    return result == 0;
}

// With release false the stream is kept and StartScreenCapture() can start it again; with true it
// is dropped, hasStream() turns false and InitThisMonitor() has to make another.
void ScreenCapturer::DisplayInfo::StopScreenCapture(bool release) const {
    const auto current = stream();
    if (!current) {
        return;
    }
    current->stop();
    if (release) {
        std::atomic_store(&_stream, std::shared_ptr<macos::IDisplayStream>());
    }
}

ScreenCapturer::ScreenCapturer(bool showCursor, unsigned long framesPerSecond, std::unique_ptr<common::ILogger> logger)
    : _showCursor(showCursor), _framesPerSecond(framesPerSecond), _logger(std::move(logger)) {}

ScreenCapturer::~ScreenCapturer() {
    // The order matters: with the sink cleared first, a frame that reaches CaptureFrame() later is
    // freed there; then the streams stop, and the drain waits out work still on the queue.
    _sink = nullptr;
    stopCapturing();
    drainCaptureQueue();
}

void ScreenCapturer::drainCaptureQueue() { _queue.drain(); }

ScreenCapturer::ResultCode ScreenCapturer::init() {
    const ResultCode listed = QueryMonitorInfos();
    if (listed != ResultCode::Success) {
        return listed;
    }
    // Sorting puts a primary entry first; without one, begin() is the real display with the lowest
    // id. The set is not empty, since a successful listing adds at least two entries.
    auto chosen = std::find_if(_entries.begin(), _entries.end(), [](const DisplayInfo& entry) { return entry.primary; });
    if (chosen == _entries.end()) {
        _logger->warning("Primary monitor not found. Return with the first, which should be the main display.");
        chosen = _entries.begin();
    }
    return selectMonitor(chosen->id) ? ResultCode::Success : ResultCode::ScreenServerStartFailed;
}

ScreenCapturer::ResultCode ScreenCapturer::QueryMonitorInfos() {
    std::vector<macos::DisplayId> displays;
    if (macos::activeDisplayList(displays) != 0) {
        return ResultCode::MonitorEnumerationFailed;
    }
    if (displays.empty()) {
        _logger->error("Can't find any display to share.");
        return ResultCode::PrimaryMonitorNotFound;
    }
    const macos::DisplayId mainDisplay = macos::mainDisplayId();
    _logger->info("Main display id: %d", static_cast<int>(mainDisplay));
    macos::PointRect all;
    for (std::uint32_t index = 0; index < displays.size(); ++index) {
        const macos::DisplayId display = displays[index];
        const macos::PointRect bounds = macos::displayBounds(display);
        all = unionOf(all, bounds);
        const std::string name = GetDisplayName(display);
        _logger->info("Display no.: %d, Name: %s, Id: %d", static_cast<int>(index),
                      common::foreignTextForLog(name).c_str(),
                      static_cast<int>(display));
        // Two numbers go in: the list position is the id that selectMonitor() takes, the system's
        // display id is the key for the stream and the mixer.
        _entries.emplace(Monitor(index, name, rectOf(bounds), display == mainDisplay, false), display, *this);
    }
    const auto count = static_cast<std::uint32_t>(displays.size());
    // With two displays, ids 0 and 1, this entry gets id 2. Its displayId is also 2, but no stream
    // is made for it.
    _entries.emplace(Monitor(count, "", rectOf(all), false, true), count, *this);
    return ResultCode::Success;
}

std::string ScreenCapturer::GetDisplayName(std::uint32_t displayId) const {
    std::vector<macos::DisplayService> services;
    if (!macos::displayServices(services)) {
        return "Unknown";
    }
    const macos::Display identity = macos::displayIdentity(displayId);
    for (const auto& service : services) {
        if (!service.vendor) {
            continue;
        }
        // A missing product or serial counts as 0, so it matches a display that reports 0 there.
        // The first match decides, even when it has no en_US name.
        if (*service.vendor == static_cast<long>(identity.vendor) &&
            service.product.value_or(0) == static_cast<long>(identity.model) &&
            service.serial.value_or(0) == static_cast<long>(identity.serial)) {
            const auto name = service.productNames.find("en_US");
            return name != service.productNames.end() ? name->second : "Unknown";
        }
    }
    return "Unknown";
}

// A linear search, because the set is sorted by more than the id.
const ScreenCapturer::DisplayInfo* ScreenCapturer::findEntry(std::uint32_t id) const {
    for (const auto& entry : _entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

bool ScreenCapturer::selectMonitor(unsigned int id) {
    std::lock_guard<std::recursive_mutex> control(_controlMutex);
    // Choosing the current id again leaves the streams as they are and counts as success.
    if (id == _selectedId) {
        _logger->warning("Selection Failed. The same monitor selected. MonitorId: %d", static_cast<int>(id));
        return true;
    }
    _selectedId = id;
    const DisplayInfo* selected = findEntry(id);
    if (selected == nullptr) {
        _logger->warning("Couldnt find the monitor by id. MonitorId: %d", static_cast<int>(id));
        return false;
    }
    for (const auto& entry : _entries) {
        if (entry.allDisplays) {
            continue;
        }
        // Streams of the new selection are made afresh, even for a display already captured. Going
        // from display 0 to all of 0 and 1 remakes 0 and makes 1; going back releases 1.
        if (isSelected(entry, *selected)) {
            entry.InitThisMonitor();
        } else {
            entry.StopScreenCapture(true);
        }
    }
    if (_sink.load() == nullptr) {
        _logger->warning("VideoFrameSink is not available, frame capture can not be started.");
        return true;
    }
    return startCapturing();
}

bool ScreenCapturer::isSelected(const DisplayInfo& entry, const DisplayInfo& selected) {
    return !entry.allDisplays && (entry.id == selected.id || selected.allDisplays);
}

// Streams kept by pauseCapturing() are left alone. The caller holds _controlMutex.
void ScreenCapturer::remakeReleasedStreams() {
    const DisplayInfo* selected = findEntry(_selectedId);
    if (selected == nullptr) {
        return;
    }
    for (const auto& entry : _entries) {
        if (isSelected(entry, *selected) && !entry.hasStream()) {
            entry.InitThisMonitor();
        }
    }
}

// Starts streams that exist and makes none: after stopCapturing() it returns false until they are
// made again.
bool ScreenCapturer::startCapturing() {
    std::lock_guard<std::recursive_mutex> control(_controlMutex);
    const std::uint32_t selectedId = _selectedId;
    const DisplayInfo* selected = nullptr;
    for (const auto& entry : _entries) {
        _logger->info("Actual MonitorId: %d VS Selected Monitor ID: %d", static_cast<int>(entry.id),
                      static_cast<int>(selectedId));
        if (entry.id == selectedId) {
            selected = &entry;
            break;
        }
    }
    if (selected == nullptr) {
        _logger->warning("Couldnt find the monitor by id. MonitorId: %d", static_cast<int>(selectedId));
        return false;
    }
    if (!selected->allDisplays) {
        return selected->StartScreenCapture();
    }
    for (const auto& entry : _entries) {
        if (entry.allDisplays) {
            continue;
        }
        if (!entry.StartScreenCapture()) {
            _logger->error("Start screen capture failed one of all monitors: %d", static_cast<int>(entry.displayId));
            // All or nothing: the streams already started are stopped and released as well. The
            // recursive mutex allows this nested call.
            stopCapturing();
            return false;
        }
    }
    return true;
}

bool ScreenCapturer::stopCapturing() {
    std::lock_guard<std::recursive_mutex> control(_controlMutex);
    for (const auto& entry : _entries) {
        entry.StopScreenCapture(true);
    }
    return true;
}

// Keeps the streams, so startCapturing() can go on with them, and the displays still count in
// getCurrentMonitorRects().
void ScreenCapturer::pauseCapturing() {
    std::lock_guard<std::recursive_mutex> control(_controlMutex);
    for (const auto& entry : _entries) {
        entry.StopScreenCapture(false);
    }
}

void ScreenCapturer::OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* sink) {
    _logger->debug("OnVideoFrameSinkChange");
    std::lock_guard<std::recursive_mutex> control(_controlMutex);
    // Stored before the streams start, so that the first frame already finds it.
    _sink = sink;
    if (sink == nullptr) {
        // The drain below waits with _controlMutex held, so nothing on the capture queue's path
        // may take that mutex, or both would wait for ever.
        stopCapturing();
        // The frame under way still saw the old sink: it is done before the
        // library takes the sink away.
        drainCaptureQueue();
        return;
    }
    // The library takes the sink away at every pause and gives it back at
    // the resume: the displays chosen before are captured again.
    remakeReleasedStreams();
    startCapturing();
}

void ScreenCapturer::CaptureFrame() {
    // Displays are taken by stream, not by selection, and in the set's order.
    std::vector<unsigned int> displayIds;
    for (const auto& entry : _entries) {
        if (entry.hasStream()) {
            displayIds.push_back(entry.displayId);
        }
    }
    std::unique_ptr<zqxmedialib::IVideoFrame> frame(_mixer.GetFrame(displayIds));
    if (!frame) {
        return;
    }
    // Loaded once, so the test and the call use the same pointer.
    if (auto* sink = _sink.load()) {
        sink->OnFrame(frame.release());
    }
    // Without a sink the frame goes here: nobody else would free it.
}

std::vector<common::shapes::Rect> ScreenCapturer::getCurrentMonitorRects() const {
    std::vector<common::shapes::Rect> rects;
    for (const auto& entry : _entries) {
        if (entry.hasStream()) {
            rects.push_back(entry.rect);
        }
    }
    return rects;
}

MonitorInfo ScreenCapturer::getMonitorInfo() const {
    MonitorInfo info;
    // The list follows the set, primary first, so an entry's position can differ from its id.
    for (const auto& entry : _entries) {
        info.addMonitorInfo(entry);
    }
    info.setSelectedMonitorId(_selectedId);
    return info;
}

}  // namespace rc
