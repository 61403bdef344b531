// The data channel of the remote-control application: the console's
// messages, the channel opening and closing, and the watchdog that proves
// the channel works once the technician picks the session up.
#include "rc/RCApplication.h"

#include "common/metrics/Record.h"
#include "common/metrics/Tag.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessage.h"
#include "rc/datachannel/DataChannelMessages.h"

#include <cstring>

namespace rc {

namespace ipcmessages = interprocess::ipcmessages;
using ShareState = ipcmessages::ScreenShare::State;

namespace {

constexpr std::int64_t kPingIntervalMs = 500;
constexpr std::int64_t kReliabilityIntervalMs = 5000;
// The first ping goes out at once and the others follow at kPingIntervalMs, so the 120th falls
// after 119 × 500 ms, a little under a minute.
constexpr std::uint32_t kPingsBeforeFailure = 120;
// Counted in checks of kReliabilityIntervalMs: after the last check that saw traffic, loss is
// reported at the third silent one, about 3 × 5 = 15 seconds later.
constexpr std::uint32_t kSilentChecksBeforeLoss = 3;

// The callers count a ping before they make its record, so pingCount includes it.
common::metrics::Record pingRecord(const char* tag, std::uint32_t pingCount, bool withVersion) {
    common::metrics::Record record(tag);
    if (withVersion) {
        record.values["version"] = std::string(common::util::kProgramVersion);
    }
    record.values["pingCount"] = pingCount;
    return record;
}

}  // namespace

void RCApplication::onDataChannelMessage(const char* message) {
    // Leaving before _trafficSeen is set makes the watchdog see silence, so a simulated break
    // leads to its real failure reports.
    if (_brokenDataChannelSimulated) {
        return;
    }
    // Set before decoding, because even an empty or malformed message proves that the channel
    // carries data. The watchdog reads and clears the flag on its next run.
    _trafficSeen = true;
    const auto received = datachannel::ReceivedMessage::decode(message);
    if (received.problem() == datachannel::ReceivedMessage::Problem::Empty) {
        return;
    }
    if (received.problem() != datachannel::ReceivedMessage::Problem::None) {
        // Only the length is logged, not the content; a null message counts as 0 characters.
        _logger->warning("Data-channel message dropped (%s, %zu characters)", datachannel::toString(received.problem()),
                         message != nullptr ? std::strlen(message) : 0);
        return;
    }
    const auto* root = received.root();
    using Type = datachannel::ConsoleType;
    switch (root->payload_type()) {
        case Type::QuillonProtocol_RemoteControl_RemoteEvents_SelectMonitor: {
            _logger->info("SelectMonitor received");
            const auto* select = root->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_SelectMonitor();
            // A FlatBuffers union stores its type and its table as separate fields, so the type
            // can be there while the table is missing.
            if (select == nullptr) {
                _logger->warning("SelectMonitor without its monitor dropped");
                return;
            }
            // The capturer, the selection and the service belong to the main
            // thread.
            const std::uint32_t monitorId = select->monitorId();
            // The id is copied out first, since select points into the decoded message, which is
            // gone by the time the task runs.
            _applicationQueue->push([this, monitorId](bool&, common::ITaskQueue::TaskId) { onSelectMonitor(monitorId); },
                                    0);
            return;
        }
        case Type::QuillonProtocol_RemoteControl_RemoteEvents_DataChannelTestPong:
            _applicationQueue->push([this](bool&, common::ITaskQueue::TaskId) { onPong(); }, 0);
            return;
        case Type::QuillonProtocol_RemoteControl_RemoteEvents_CtrlAltDel: {
            const auto* ctrlAltDel = root->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_CtrlAltDel();
            if (ctrlAltDel == nullptr) {
                _logger->warning("CtrlAltDel without its flag dropped");
                return;
            }
            // Only the press is applied. The message for the release is dropped, so one use of the
            // keys does not act twice.
            if (!ctrlAltDel->released()) {
                _applicationQueue->push([this](bool&, common::ITaskQueue::TaskId) { onCtrlAltDel(); }, 0);
            }
            return;
        }
        default:
            break;
    }
    if (static_cast<int>(root->payload_type()) == 11) {
        return;
    }
    if (_inputApplier) {
        // root belongs to received and is valid only during this call, so the applier must not
        // keep the pointer.
        _inputApplier->onDataChannelMessage(root);
    }
}

void RCApplication::onSelectMonitor(std::uint32_t monitorId) {
    if (!_screenCapturer) {
        return;
    }
    // An id the capturer refuses leaves _selectedMonitorId as it was. The monitor list is sent in
    // both cases, so the console gets an answer even to a wrong id.
    if (!_screenCapturer->selectMonitor(monitorId)) {
        _logger->warning("Invalid monitor ID");
    } else {
        _selectedMonitorId = monitorId;
        updateScreenRects();
        common::shapes::Rect rect;
        if (firstCapturedRect(rect)) {
            sendDisplayChanged(ShareState::CustomerStarted, monitorId, rect);
        }
    }
    _applicationQueue->push([this](bool&, common::ITaskQueue::TaskId) { sendMonitorList(); }, 0);
}

// Records the first pong only. The watchdog does not depend on this method: onDataChannelMessage
// has already noted the traffic when it queues the call.
void RCApplication::onPong() {
    if (_pongReceived) {
        return;
    }
    _pongReceived = true;
    addHealthRecord(common::metrics::Record(common::metrics::Tag::Health::DataChannelPong,
                                            {{"version", std::string(common::util::kProgramVersion)}}),
                    false);
}

void RCApplication::onCtrlAltDel() {
    _logger->info("CtrlAltDel message received");
    if (_inputApplier) {
        _inputApplier->applyCtrlAltDel();
    }
}

void RCApplication::sendMonitorList() {
    if (_screenCapturer) {
        sendOnDataChannel(_screenCapturer->getMonitorInfo().getAsFlatBufferBase64String());
    }
}

void RCApplication::sendOnDataChannel(const std::string& text) {
    // Without a controller the text is dropped silently. The watchdog still counts such a ping, so
    // its count rises to the limit even when nothing can be sent.
    if (_mediaSessionController) {
        _mediaSessionController->sendMessageOnDataChannel(text.c_str());
    }
}

void RCApplication::onDataChannelOpened() {
    _logger->info("data channel opened, media controller state: %s", toString(_mediaControllerState));
    // Has to precede startDataChannelPing, which refuses to start on a channel that is not open.
    _dataChannelOpen = true;
    startDataChannelPing();
    switch (_mediaControllerState) {
        case MediaControllerState::Initialization:
        case MediaControllerState::ScreenCapturingStopped:
            if (_mediaSessionController) {
                _mediaSessionController->stopLocalStreamSending();
            }
            if (_screenCapturer) {
                _screenCapturer->pauseCapturing();
            }
            sendDisplayEnded();
            break;
        case MediaControllerState::ScreenCapturingStarted: {
            common::shapes::Rect rect;
            if (firstCapturedRect(rect)) {
                sendDisplayChanged(ShareState::CustomerStarted, _selectedMonitorId, rect);
            }
            break;
        }
        // Halts the stream and the capturer as the stopped states do, but does not tell the
        // console that the display ended.
        case MediaControllerState::ScreenCapturingPaused:
            if (_mediaSessionController) {
                _mediaSessionController->stopLocalStreamSending();
            }
            if (_screenCapturer) {
                _screenCapturer->pauseCapturing();
            }
            break;
    }
}

void RCApplication::onDataChannelClosed() {
    sendDisplayEnded();
    _logger->debug("data channel closed");
    _dataChannelOpen = false;
    // Traffic of the old channel must not vouch for the next one. With _watchdogRunning cleared as
    // well, the pending periodic task ends at its next run instead of rescheduling itself.
    _trafficSeen = false;
    _watchdogRunning = false;
}

// The watchdog has two phases. runPingPhase pings steadily until any message arrives;
// runReliabilityCheck then looks at longer intervals and pings only when there was silence.
void RCApplication::startDataChannelPing() {
    _logger->debug("Starting DataChannel Ping");
    if (!_dataChannelOpen) {
        _logger->warning("Datachannel is not connected, dont send any pings.");
        return;
    }
    // A second start would put another chain of tasks on the queue, and both would raise the same
    // _pingCount, reaching the limits too early.
    if (_watchdogRunning) {
        _logger->debug("Datachannel reliable test is already running.");
        return;
    }
    _watchdogRunning = true;
    _dataChannelQueue->push(
        [this](bool&, common::ITaskQueue::TaskId) {
            // Only this first ping leaves a DataChannelPing record; the repeats from runPingPhase
            // are just counted.
            sendPing();
            ++_pingCount;
            addHealthRecord(pingRecord(common::metrics::Tag::Health::DataChannelPing, _pingCount, true), false);
        },
        0);
    _dataChannelQueue->push([this](bool& reschedule, common::ITaskQueue::TaskId) { runPingPhase(reschedule); },
                            kPingIntervalMs);
}

void RCApplication::runPingPhase(bool& reschedule) {
    if (!_watchdogRunning) {
        _logger->debug("Reliable test stopped in session init.");
        return;
    }
    // Any message from the console will do, not only a pong. The count restarts at 0 because the
    // next phase uses it for silent checks, and the cleared flag makes the first of these ask for
    // fresh traffic.
    if (_trafficSeen) {
        _logger->debug("Datachannel is reliable after %u number of pings", _pingCount);
        _pingCount = 0;
        _trafficSeen = false;
        sendMonitorList();
        startDataChannelReliabilityTest();
        return;
    }
    sendPing();
    ++_pingCount;
    _logger->debug("DataChannelTestPing sent. Ping count: %u", _pingCount);
    reschedule = true;
    // From the 120th ping on the comparison holds every time, so the flag limits the report to
    // one. Pinging goes on regardless, and a channel that comes to life late still enters the
    // reliability phase.
    if (_pingCount >= kPingsBeforeFailure && !_dataChannelFailureReported) {
        addHealthRecord(pingRecord(common::metrics::Tag::Health::DataChannelUnreliable, _pingCount, false), false);
        sendFatalError(ipcmessages::FatalError::Type::DataChannelInitFailed,
                       ipcmessages::FatalError::RequiredAction::Nothing, "Datachannel cannot be initialized!");
        _dataChannelFailureReported = true;
    }
}

void RCApplication::startDataChannelReliabilityTest() {
    _logger->debug("Starting DataChannel Reliability Test");
    _dataChannelQueue->push(
        [this](bool& reschedule, common::ITaskQueue::TaskId) { runReliabilityCheck(reschedule); },
        kReliabilityIntervalMs);
}

void RCApplication::runReliabilityCheck(bool& reschedule) {
    if (!_watchdogRunning) {
        _logger->debug("Reliability test stopped.");
        return;
    }
    // Set ahead of the branches, so checking continues after a loss has been reported.
    reschedule = true;
    if (_trafficSeen) {
        _logger->trace("Data Channel is still reliable. Ping count: %u", _pingCount);
        _pingCount = 0;
        _trafficSeen = false;
        return;
    }
    sendPing();
    _logger->trace("No datachannel traffic, sending ping to test connection. Ping Count: %u", _pingCount);
    ++_pingCount;
    // Tested for equality so that one silence is reported once: counts 1 and 2 pass, 3 reports, 4
    // and above stay quiet. Traffic sets the count back to 0, after which a new loss can be
    // reported.
    if (_pingCount == kSilentChecksBeforeLoss) {
        addHealthRecord(pingRecord(common::metrics::Tag::Health::DataChannelUnreliable, _pingCount, false), true);
        sendFatalError(ipcmessages::FatalError::Type::DataChannelConnectionLost,
                       ipcmessages::FatalError::RequiredAction::Nothing, "Datachannel connection became unreliable!");
    }
}

void RCApplication::stopDataChannelPing() {
    // Must be cleared before the flush, since a periodic task that still saw it set would
    // reschedule itself.
    _watchdogRunning = false;
    // Every pending watchdog task runs at once, sees the cleared flag and
    // ends.
    _dataChannelQueue->flush([this] { return _dataChannelQueue->hasTask(); }, true);
    _trafficSeen = false;
}

void RCApplication::sendPing() { sendOnDataChannel(getPingAsFlatBufferBase64String()); }

std::string RCApplication::getPingAsFlatBufferBase64String() const { return datachannel::pingText(); }

}  // namespace rc
