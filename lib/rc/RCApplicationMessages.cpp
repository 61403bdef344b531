// The IPC messages the remote-control application accepts from the service.
#include "rc/RCApplication.h"

#include "common/logging/Logger.h"
#include "common/logging/ILogger.h"
#include "common/util/ProcessUtils.h"
#include "interprocess/IpcMessage.h"
#include "rc/media/MediaTextForLog.h"

#include <type_traits>
#include <variant>

namespace rc {

namespace ipcmessages = interprocess::ipcmessages;
using ShareState = ipcmessages::ScreenShare::State;

// Parses the text and sends it to the handler for its type. Text that does not parse is dropped
// without a reply, and so is a parsed message of a type not listed below.
void RCApplication::processMessage(const std::string& message) {
    const auto parsed = interprocess::IpcMessage::FromString(message);
    if (!parsed) {
        return;
    }
    std::visit(
        [this](const auto& received) {
            using Type = std::decay_t<decltype(received)>;
            // The tests are made at compile time, once for each message type. Branches that do not
            // match are discarded, which is why received.port, say, may be used although other
            // types have no such member.
            if constexpr (std::is_same_v<Type, ipcmessages::InputFailStateRequest>) {
                onInputFailStateRequest();
            } else if constexpr (std::is_same_v<Type, ipcmessages::MediaOffer>) {
                onMediaOffer(received.message);
            } else if constexpr (std::is_same_v<Type, ipcmessages::ProxyInfo>) {
                onProxyInfo(received.address, received.port, received.user, received.password);
            } else if constexpr (std::is_same_v<Type, ipcmessages::ConsoleStateChangedRequest>) {
                // Console states other than PickedUp and Hold leave the ping as it is.
                if (received.state == ipcmessages::ConsoleStateChangedRequest::State::PickedUp) {
                    startDataChannelPing();
                } else if (received.state == ipcmessages::ConsoleStateChangedRequest::State::Hold) {
                    stopDataChannelPing();
                }
            } else if constexpr (std::is_same_v<Type, ipcmessages::ForcePasteRequest>) {
                _logger->debug("Force paste request received");
                pushApplierTask([](IUserInputApplier& applier) { applier.applyPasteEvent(); });
            } else if constexpr (std::is_same_v<Type, ipcmessages::PauseRcRequest>) {
                _logger->info("Rc pause request received!");
                pushApplierTask([](IUserInputApplier& applier) { applier.pause(); });
            } else if constexpr (std::is_same_v<Type, ipcmessages::ResumeRcRequest>) {
                _logger->info("Rc resume request received!");
                pushApplierTask([](IUserInputApplier& applier) { applier.resume(false); });
            } else if constexpr (std::is_same_v<Type, ipcmessages::ResetRcPauseRequest>) {
                _logger->info("Rc pause reset  request received!");
                // Differs from the resume request above only in the argument: true here, false
                // there.
                pushApplierTask([](IUserInputApplier& applier) { applier.resume(true); });
            } else if constexpr (std::is_same_v<Type, ipcmessages::DiagCommand>) {
                onDiagCommand(received.command);
            } else if constexpr (std::is_same_v<Type, ipcmessages::ScreenShare>) {
                onScreenShare(received.state);
            }
        },
        parsed->message);
}

// Replies only when the answer is new. _inputFailReportPending starts as true, so a first result
// of false is sent although it equals the initial _lastInputFailState; a second false is not sent,
// and a following true is.
void RCApplication::onInputFailStateRequest() {
    const bool fail = common::util::isForegroundWindowElevated();
    if (fail == _lastInputFailState && !_inputFailReportPending) {
        return;
    }
    sendMessageToProcess(interprocess::IpcMessage::ToString(ipcmessages::InputFailStateResponse{fail}));
    _lastInputFailState = fail;
    _inputFailReportPending = false;
}

// Offers can arrive before init has made the session, so they wait in _pendingMediaOffers until
// createMediaSessionController hands them over.
void RCApplication::onMediaOffer(const std::string& offer) {
    // The log gets the result of mediaTextForLog instead of the raw offer.
    _logger->trace("ipc message received: '%s'", mediaTextForLog(offer).c_str());
    if (_mediaSessionController) {
        _mediaSessionController->offerReceived(offer);
    } else {
        _pendingMediaOffers.push_back(offer);
    }
}

void RCApplication::onProxyInfo(const std::string& address, std::uint16_t port, const std::string& user,
                                const std::string& password) {
    _logger->info("ProxyInfo received from the Service");
    // Only stores the data for createMediaSessionController, which passes a null pointer if no
    // such message has come before it. A controller that already exists is not notified from here.
    _proxyInfo = std::make_shared<zqxmedialib::ProxyInfo>(address.c_str(), address.size(), port, user.c_str(),
                                                          user.size(), password.c_str(), password.size(),
                                                          zqxmedialib::ProxyType::Http);
}

void RCApplication::onDiagCommand(const ipcmessages::DiagnosticsCommand& command) {
    std::visit(
        [this](const auto& alternative) {
            using Type = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<Type, ipcmessages::SetLogLevel>) {
                // A static call, so the level is not limited to this object's own logger.
                common::Logger::setLevel(alternative.level);
            } else if constexpr (std::is_same_v<Type, ipcmessages::SimulateCrash>) {
                _logger->info("simulate crash");
                // The crash function is an optional part; calling an empty one is avoided by this
                // test.
                if (_parts.crash) {
                    _parts.crash();
                }
            } else if constexpr (std::is_same_v<Type, ipcmessages::SimulateMediaSessionError>) {
                _logger->info("Simulate Media Session Error.");
                if (_mediaSessionController) {
                    // Calls the controller's own failure handler directly, so the simulated error
                    // is handled by the same function, with ConnectionFailed as its code.
                    _mediaSessionController->onMediaSessionConnectionFailed(zqxmedialib::ErrorCode::ConnectionFailed,
                                                                            "simulated media session error");
                }
            } else if constexpr (std::is_same_v<Type, ipcmessages::SimulateBrokenDataChannel>) {
                // Only raises an atomic flag; the channel itself is not touched here.
                _brokenDataChannelSimulated = true;
            }
        },
        command);
}

// Runs work on the application queue instead of the caller's thread. The destructor finishes that
// queue before the object goes, which keeps the captured this valid.
void RCApplication::pushApplierTask(std::function<void(IUserInputApplier&)> work) {
    _applicationQueue->push(
        [this, work = std::move(work)](bool&, common::ITaskQueue::TaskId) {
            // Tested when the task runs, not when it is pushed, because the applier may be missing
            // before init and is destroyed by the queue's final task.
            if (_inputApplier) {
                work(*_inputApplier);
            }
        },
        0);
}

// Moves between sharing and not sharing. The two lambdas compare the current state first, so
// repeated messages do not stop or start the capture twice.
void RCApplication::onScreenShare(ShareState state) {
    _logger->info("Screen sharing state: %s", ipcmessages::toString(state));
    const auto stopCapture = [this](ShareState shared, MediaControllerState next) {
        // The work is done only when leaving ScreenCapturingStarted, but the new state is always
        // stored. CustomerPaused followed by TechnicianStarted therefore hides the frames and
        // reports once, then merely changes Paused to Stopped.
        if (_mediaControllerState == MediaControllerState::ScreenCapturingStarted) {
            if (_uiController) {
                _uiController->postHideAllFrame();
            }
            sendDisplayChanged(shared, 0xFFFFFFFF, common::shapes::Rect{});
            if (_mediaSessionController) {
                _mediaSessionController->stopLocalStreamSending();
            }
            if (_screenCapturer) {
                // The capturer is paused, not destroyed, so startCapture can use the same object
                // again.
                _screenCapturer->pauseCapturing();
            }
        }
        _mediaControllerState = next;
    };
    const auto startCapture = [this] {
        // init already ends in this state when it has a capturer, so a start message right after
        // it changes nothing.
        if (_mediaControllerState == MediaControllerState::ScreenCapturingStarted) {
            return;
        }
        if (_mediaSessionController) {
            _mediaSessionController->startLocalStreamSending();
        }
        if (_screenCapturer) {
            _screenCapturer->startCapturing();
        }
        _mediaControllerState = MediaControllerState::ScreenCapturingStarted;
    };
    switch (state) {
        case ShareState::TechnicianStarted:
            stopCapture(state, MediaControllerState::ScreenCapturingStopped);
            break;
        case ShareState::CustomerPaused:
            stopCapture(state, MediaControllerState::ScreenCapturingPaused);
            break;
        case ShareState::TechnicianEnded:
        case ShareState::CustomerResumed: {
            common::shapes::Rect rect;
            // Without a captured rectangle the service gets no DisplayChanged, but the frames and
            // the capture are still started. The report and the frames come before startCapture's
            // own test, so they are repeated even if sharing is already on.
            if (firstCapturedRect(rect)) {
                sendDisplayChanged(state, _selectedMonitorId, rect);
            }
            if (_uiController) {
                _uiController->postShowAllFrame();
            }
            startCapture();
            break;
        }
        case ShareState::CustomerStarted:
            startCapture();
            break;
        // CustomerEnded, which sendDisplayEnded sends the other way, also lands here and changes
        // nothing.
        default:
            break;
    }
}

}  // namespace rc
