/*
 * Builds, connects and tears down the parts of a remote-control session and turns their events
 * into IPC texts for the service. Start-up makes the border frames, the input applier, the
 * capturer and then the media session, because the session needs a pointer to the capturer and the
 * monitor layout read from it. A display change replaces only the capturer: the session lets go of
 * the old one first and is then given the new one. That rebuild and the final teardown both go
 * through _applicationQueue, and _displayChangeInProgress keeps a second rebuild from being queued
 * while one is pending.
 */
#include "rc/RCApplication.h"

#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Tag.h"
#include "common/params/IParams.h"
#include "common/util/Version.h"
#include "inputlib/ZQXOSType.h"
#include "interprocess/IpcMessage.h"
#include "macos/DisplayWrangler.h"
#include "macos/PrivacyPermissions.h"
#include "macos/SystemVersion.h"

#include <utility>

namespace rc {

namespace ipcmessages = interprocess::ipcmessages;

namespace {

// Frames 8 points wide in yellow at 55 % opacity.
constexpr unsigned int kFrameWidth = 8;
// Read as alpha, red, green, blue: 0x8C is 140, and 140 / 255 is about 0.55; FF, FF, 00 is full
// red and green without blue.
constexpr unsigned int kFrameColor = 0x8CFFFF00;

// Where the capturer's records go while the service's collector is gone.
class NoMetricsCollector final : public common::metrics::IMetricsCollector {
public:
    void addRecord(common::metrics::Record&& /*record*/) override {}
    void addErrorRecord(common::metrics::Record&& /*record*/) override {}
    void flush() override {}
    // A default-constructed connection refers to no slot, so disconnecting it does nothing; the
    // callback is dropped and never called.
    boost::signals2::connection connectFlushingSignal(std::function<void()> /*callback*/) override { return {}; }
};

// Maps the system type to the applier's enumeration. A failed query and an unlisted type both give
// Undetermined, so callers need no separate error path.
IUserInputApplier::OSType localOsType() {
    unsigned int type = 0;
    unsigned int version = 0;
    if (!ZQXOSType(&type, &version)) {
        return IUserInputApplier::OSType::Undetermined;
    }
    // Only the low byte selects the system; higher bits are masked off. A type of 0x103, for
    // example, gives 3 and so Mac.
    switch (type & 0xff) {
        case 0: return IUserInputApplier::OSType::Windows;
        case 3: return IUserInputApplier::OSType::Mac;
        default: return IUserInputApplier::OSType::Undetermined;
    }
}

}  // namespace

const char* toString(RCApplication::MediaControllerState state) {
    switch (state) {
        case RCApplication::MediaControllerState::Initialization: return "Initialization";
        case RCApplication::MediaControllerState::ScreenCapturingStarted: return "ScreenCapturingStarted";
        case RCApplication::MediaControllerState::ScreenCapturingStopped: return "ScreenCapturingStopped";
        case RCApplication::MediaControllerState::ScreenCapturingPaused: return "ScreenCapturingPaused";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer. The
    // switch has no default, so a compiler can warn when a new state lacks a name.
    return "Unknown State";
}

// Only stores references and opens the two queues; the parts themselves are made in init. The
// scheduler, the parameters and the message handler are not owned and must outlive this object,
// while the weak pointer lets the metrics collector go earlier.
RCApplication::RCApplication(const Arguments& arguments, common::ITaskScheduler& scheduler, common::IParams& params,
                             common::IApplicationMessageHandler& messageHandler,
                             std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector, RcParts parts)
    : IRCApplication(arguments, params),
      _logger(common::ILogger::create("RcApplication")),
      _taskScheduler(scheduler),
      _applicationQueue(scheduler.getTaskQueue("RcApplication")),
      _dataChannelQueue(scheduler.getTaskQueue("DataChannel")),
      _messageHandler(messageHandler),
      _metricsCollector(std::move(metricsCollector)),
      _parts(std::move(parts)) {}

// Stops the session, finishes the data-channel queue, and destroys the parts as the last task of
// the application queue, behind work that still uses them.
RCApplication::~RCApplication() {
    stop();
    _dataChannelQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    // The media session goes before the parts it reaches: once it is gone, no
    // data-channel text is under way on the library's thread.
    const auto destroyParts = [this] {
        // The session holds a raw pointer to the capturer, so it has to be destroyed before the
        // capturer is.
        _mediaSessionController.reset();
        _inputApplier.reset();
        _screenCapturer.reset();
        _uiController.reset();
    };
    // The task refers to the local destroyParts, so finish must not return while the task can
    // still run.
    _applicationQueue->finish([&destroyParts](bool&, common::ITaskQueue::TaskId) { destroyParts(); }, true);
    // Without a scheduler the final task never ran.
    destroyParts();
}

// Returns false when the frames or the input applier cannot be set up, but true when only the
// capturer is missing. In that case no media session is made and the state stays Initialization.
bool RCApplication::init() {
    addHealthRecord(common::metrics::Record(common::metrics::Tag::Health::RcStarting,
                                            {{"version", std::string(common::util::kProgramVersion)}}),
                    false);
    _logger->info("Wake up display");
    WakeUpDisplayIfNeeded();

    _uiController = _parts.makeUiController(_taskScheduler.getTaskQueue("UiController"), *this);
    if (!_uiController || !_uiController->init(kFrameWidth, kFrameColor, kFrameColor)) {
        return false;
    }
    _uiController->setDelegate(this);

    _inputApplier = _parts.makeInputApplier(_taskScheduler.getTaskQueue("UserInput"));
    if (!_inputApplier) {
        return false;
    }
    _inputApplier->setDelegate(this);

    // Has to be read before createScreenCapture, which passes the number on to the new capturer.
    // Without a stored parameter it is 0.
    _selectedMonitorId = _params.getValueAs<std::uint32_t>("SelectedMonitorId", 0);

    createScreenCapture();
    if (!_screenCapturer) {
        // The capturer's failure has been reported with its own action.
        return true;
    }

    // Upper bound for the stream, used as it stands when no entry covers all displays. With such
    // an entry reaching from x = -1920 to 1920, the width is 1920 - (-1920) = 3840.
    common::shapes::Rect streamingRect{0, 0, 1920, 1080};
    const MonitorInfo monitors = _screenCapturer->getMonitorInfo();
    for (const auto& monitor : monitors.monitors()) {
        if (monitor.allDisplays) {
            streamingRect = monitor.rect;
            _logger->trace("Allmonitor found, set max streaming width/height to %d x %d",
                           streamingRect.right - streamingRect.left, streamingRect.bottom - streamingRect.top);
            break;
        }
    }
    createMediaSessionController(streamingRect);

    if (!initInputApplier()) {
        return false;
    }
    updateScreenRects();
    // Checked after updateScreenRects because that call shuts the applier down again unless
    // exactly one rectangle is being captured.
    if (!_inputApplier->isRunning()) {
        _logger->error("User input applier stopped");
        return false;
    }
    RequestAccessibilityPermission();
    _mediaControllerState = MediaControllerState::ScreenCapturingStarted;
    _logger->info("initialized");
    return true;
}

void RCApplication::quit() { _logger->info("RC application quit called"); }

// Only the first call stops the media session and returns true. The destructor calls this too, so
// an earlier explicit stop is fine.
bool RCApplication::stop() {
    if (!markStopped()) {
        _logger->debug("RCApplication already stopped.");
        return false;
    }
    if (_mediaSessionController) {
        _mediaSessionController->stop();
    }
    return true;
}

bool RCApplication::initInputApplier() {
    return _inputApplier->init(localOsType(), IUserInputApplier::OSType::Undetermined);
}

// Replaces the capturer, at start-up and after each display change. On failure _screenCapturer
// stays null and the session is left without a listener, so callers must test the pointer.
void RCApplication::createScreenCapture() {
    if (_mediaSessionController) {
        // Detaches the old capturer before it is destroyed; otherwise the session would keep a
        // dangling pointer.
        _mediaSessionController->setVideoCaptureListener(nullptr);
    }
    _screenCapturer.reset();

    // Static, so that its address stays valid after this function returns.
    static NoMetricsCollector noMetrics;
    auto collector = _metricsCollector.lock();
    _screenCapturer = _parts.makeScreenCapturer(
        _params, [this](IScreenCapturer::ResultCode result) { onScreenCapturerFailure(result); },
        collector ? collector.get() : &noMetrics);
    if (!_screenCapturer) {
        return;
    }
    _screenCapturer->setDelegate(this);
    // With 0xFFFFFFFF, the member's initial value, no monitor is selected here.
    if (_selectedMonitorId != 0xFFFFFFFF) {
        _screenCapturer->selectMonitor(_selectedMonitorId);
    }
    if (_mediaSessionController) {
        _mediaSessionController->setVideoCaptureListener(_screenCapturer.get());
    }
}

void RCApplication::onScreenCapturerFailure(IScreenCapturer::ResultCode result) {
    // Kept for runDisplayChange, which sees only a null capturer and needs the reason to choose
    // between trying again and giving up.
    _lastCapturerResult = result;
    using Action = ipcmessages::FatalError::RequiredAction;
    constexpr auto initFailed = ipcmessages::FatalError::Type::InitFailed;
    switch (result) {
        case IScreenCapturer::ResultCode::UnsupportedColorDepth:
            sendFatalError(initFailed, Action::Restart, "Unsupported Color Depth. Supported: 16 bit or 32 bit!");
            break;
        case IScreenCapturer::ResultCode::DesktopDuplicationAccessDenied:
            sendFatalError(initFailed, Action::Nothing, "Create desktop duplication access denied.");
            break;
        default:
            sendFatalError(initFailed, Action::Restart, "Unable to initialize screen capturer!");
            break;
    }
}

void RCApplication::createMediaSessionController(const common::shapes::Rect& rect) {
    _logger->info("Creating MediaSessionController");
    if (_mediaSessionController) {
        _logger->debug("Shutting down previous MediaSessionController");
    }
    auto controller = std::make_unique<MediaSessionController>(
        _screenCapturer.get(), common::ILogger::create("MediaSessionController"),
        _taskScheduler.getTaskQueue("MediaSession"), *this, _proxyInfo, _metricsCollector);
    // The assignment destroys a previous controller, after the new one has been constructed.
    _mediaSessionController = std::move(controller);
    _mediaSessionController->setDelegate(this);
    _mediaSessionController->start(rect);
    // Offers that came before a controller existed were stored by onMediaOffer. They are handed
    // over in order of arrival, once the controller has its delegate and is started.
    for (const auto& offer : _pendingMediaOffers) {
        _mediaSessionController->offerReceived(offer);
    }
}

// Passes the captured area to the frames and to the input applier. The frames take any number of
// rectangles, but the applier needs exactly one.
void RCApplication::updateScreenRects() {
    if (!_screenCapturer) {
        return;
    }
    const std::vector<common::shapes::Rect> rects = _screenCapturer->getCurrentMonitorRects();
    if (_uiController) {
        _uiController->postDrawRects(rects);
    }
    if (!_inputApplier) {
        return;
    }
    // Zero or several rectangles shut the applier down. A later call that finds a single one
    // starts it again below before setting the rectangle.
    if (rects.size() != 1) {
        _logger->error("Something went wrong, sharing rects count: %d", static_cast<int>(rects.size()));
        _inputApplier->deInit();
        return;
    }
    if (!_inputApplier->isRunning()) {
        initInputApplier();
    }
    _inputApplier->setScreenRect(rects.front());
}

// On false the caller's rectangle is left untouched.
bool RCApplication::firstCapturedRect(common::shapes::Rect& rect) const {
    if (!_screenCapturer) {
        return false;
    }
    const std::vector<common::shapes::Rect> rects = _screenCapturer->getCurrentMonitorRects();
    if (rects.empty()) {
        return false;
    }
    rect = rects.front();
    return true;
}

void RCApplication::displayChanged() {
    _logger->info("display has been changed");
    // The exchange tests and sets in one step, so of two simultaneous notifications only one
    // queues a rebuild. The delay lets a burst of changes end in a single rebuild.
    if (_displayChangeInProgress.exchange(true)) {
        _logger->info("Screencapturer init is in progress.");
        return;
    }
    _applicationQueue->push([this](bool& reschedule, common::ITaskQueue::TaskId) { runDisplayChange(reschedule); },
                            1000);
}

void RCApplication::runDisplayChange(bool& reschedule) {
    using Action = ipcmessages::FatalError::RequiredAction;
    constexpr auto initFailed = ipcmessages::FatalError::Type::InitFailed;
    createScreenCapture();
    if (!_screenCapturer) {
        if (_lastCapturerResult == IScreenCapturer::ResultCode::DesktopDuplicationAccessDenied) {
            sendFatalError(initFailed, Action::Nothing, "Fatal error while changing display, access denied");
            // Access denied is treated as passing: the task runs again, and the flag stays set so
            // that new notifications do not queue another.
            reschedule = true;
        } else {
            // The flag stays set: later changes only log that one is under way.
            sendFatalError(initFailed, Action::Restart, "Fatal error while changing display!");
        }
        return;
    }
    updateScreenRects();
    sendMonitorList();
    // Cleared only after the new capturer is in use; from here on a further change queues a fresh
    // rebuild.
    _displayChangeInProgress = false;
    common::shapes::Rect rect;
    if (firstCapturedRect(rect)) {
        sendDisplayChanged(ipcmessages::ScreenShare::State::CustomerStarted, _selectedMonitorId, rect);
    }
}

void RCApplication::frameWindowListUpdated(const std::vector<std::uint64_t>& windowIds) {
    if (_screenCapturer) {
        _screenCapturer->hideWindowsFromCapture(windowIds);
    }
}

bool RCApplication::setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) {
    // False also means that there is no media session yet, in which case the values are not
    // stored.
    return _mediaSessionController && _mediaSessionController->setVideoBandwidthEstimate(minKbps, maxKbps);
}

bool RCApplication::setVideoMaxQuantization(std::int32_t maxQp) {
    return _mediaSessionController && _mediaSessionController->setVideoMaxQuantization(maxQp);
}

void RCApplication::RequestAccessibilityPermission() {
    // Versions below 10.14.0, such as 10.13.6, skip the request.
    if (macos::systemVersion() >= macos::SystemVersion{10, 14, 0}) {
        macos::privacyPermissions().request(macos::PrivacyPermission::Accessibility);
    }
}

// Failures are only logged, so init carries on even if the display could not be woken.
void RCApplication::WakeUpDisplayIfNeeded() {
    auto& wrangler = macos::displayWrangler();
    if (!wrangler.entryPresent()) {
        _logger->error("IORegistryEntryFromPath failed");
        return;
    }
    const int result = wrangler.setRequestIdle(false);
    if (result != 0) {
        _logger->error("IORegistryEntrySetCFProperty failed , %d", result);
    }
}

void RCApplication::onUserInputApplierRequestCtrlAltDel() const {
    sendMessageToProcess(interprocess::IpcMessage::ToString(ipcmessages::CtrlAltDelRequest{}));
}

void RCApplication::onCustomerControllingAction(bool inProgress) const {
    sendMessageToProcess(interprocess::IpcMessage::ToString(ipcmessages::CustomerControllingAction{inProgress}));
}

// This is the processMessage of the service's handler, not this class's method of the same name,
// which takes messages in the other direction. It runs on the caller's thread.
void RCApplication::sendMessageToProcess(const std::string& message) const { _messageHandler.processMessage(message); }

void RCApplication::sendDisplayChanged(ipcmessages::ScreenShare::State state, std::uint32_t monitorId,
                                       const common::shapes::Rect& rect) const {
    ipcmessages::DisplayChanged message;
    message.state = state;
    message.monitorId = monitorId;
    message.rect = rect;
    sendMessageToProcess(interprocess::IpcMessage::ToString(message));
}

void RCApplication::sendDisplayEnded() const {
    sendDisplayChanged(ipcmessages::ScreenShare::State::CustomerEnded, 0xFFFFFFFF, common::shapes::Rect{});
}

void RCApplication::sendFatalError(ipcmessages::FatalError::Type type,
                                   ipcmessages::FatalError::RequiredAction requiredAction,
                                   const std::string& message) const {
    ipcmessages::FatalError error;
    error.type = type;
    error.component = ipcmessages::FatalError::Component::RemoteControl;
    error.requiredAction = requiredAction;
    error.message = message;
    sendMessageToProcess(interprocess::IpcMessage::ToString(error));
}

void RCApplication::addHealthRecord(common::metrics::Record&& record, bool asError) const {
    // The locked pointer keeps the collector alive for the call. If it is already gone, the record
    // is dropped.
    auto collector = _metricsCollector.lock();
    if (!collector) {
        return;
    }
    if (asError) {
        collector->addErrorRecord(std::move(record));
    } else {
        collector->addRecord(std::move(record));
    }
}

}  // namespace rc
