/*
 * Sets up the media library for the remote control and relays between it, the application and the
 * parent process. The constructor makes the library object and an empty MediaSession, start fills
 * that with a library session, and stop cuts its callbacks off. State changes, media texts and
 * failures coming from the library are queued as tasks, while console texts and call quality are
 * handled on the calling thread. Messages for the process go through the delegate, which therefore
 * has to be set before start.
 */
#include "rc/media/MediaSessionController.h"

#include "common/logging/ForeignText.h"
#include "common/medialib/MediaLibCreator.h"
#include "interprocess/IpcMessage.h"
#include "rc/datachannel/DataChannelMessages.h"
#include "rc/media/MediaTextForLog.h"

#include <utility>

namespace rc {

namespace ipcmessages = interprocess::ipcmessages;

namespace {

const char* const kApplicationName = "Solvane Remote Support";

// Only the size of the area goes into the options, not its position: left 1920, right 3840, top 0
// and bottom 1080 give 1920 by 1080. The edges must be in order, since a negative difference would
// turn into a huge unsigned size.
zqxmedialib::MediaSessionOptions sessionOptions(const common::shapes::Rect& rect) {
    zqxmedialib::MediaSessionOptions options;
    options.videoEnabled = 1;
    options.captureWidth = static_cast<std::uint32_t>(rect.right - rect.left);
    options.captureHeight = static_cast<std::uint32_t>(rect.bottom - rect.top);
    options.audioDeviceIndex = 0;
    options.audioEnabled = 0;
    options.dataChannelEnabled = 1;
    options.recordingEnabled = 0;
    options.screenContent = 1;
    options.adaptiveBitrate = 1;
    options.hardwareEncoding = 1;
    options.reportIntervalSeconds = 5;
    options.frameDropping = 1;
    options.maxFrameRate = 60;
    options.connectTimeoutMs = 20000;
    return options;
}

}  // namespace

MediaSessionController::MediaSessionController(zqxmedialib::IVideoCaptureListener* captureListener,
                                               std::unique_ptr<common::ILogger> logger,
                                               std::unique_ptr<common::ITaskQueue> queue,
                                               IDataChannelHandler& dataChannelHandler,
                                               const std::shared_ptr<zqxmedialib::ProxyInfo>& proxyInfo,
                                               std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector)
    : _library(common::MediaLibCreator::createMediaClientLib(zqxmedialib::LibFeatures{1})),
      _captureListener(captureListener),
      _logger(std::move(logger)),
      _queue(std::move(queue)),
      _dataChannelHandler(dataChannelHandler),
      _proxyInfo(proxyInfo),
      _metricsCollector(std::move(metricsCollector)) {
    // A library that could not be created does not stop the construction; start finds no session
    // then and reports it.
    if (_library) {
        _library->SetLibListener(this);
        _library->ConfigureLibrary(0);
        _library->SetLoggerListener(this);
    }
    // Made even without a library, so the other methods can use _mediaSession unchecked until the
    // destructor resets it. MediaSession itself checks whether it holds a library session.
    _mediaSession = std::make_unique<MediaSession>(_metricsCollector, common::ILogger::create("MediaSession"));
    _mediaSession->setDelegate(this);
}

// stop comes first so that the session no longer calls this object as its delegate. Detaching is
// then handed to the queue as its final task, behind the work queued earlier that still uses this
// object.
MediaSessionController::~MediaSessionController() {
    stop();
    _queue->finish([this](bool&, common::ITaskQueue::TaskId) { detachFromLibrary(); }, true);
    // detachFromLibrary resets _mediaSession, so a pointer that is still set shows that the task
    // has not run.
    if (_mediaSession) {
        // Without a scheduler the final task never ran.
        detachFromLibrary();
    }
}

// Resetting the session runs its destructor, which releases the library's session. That has to
// happen while _library is still alive.
void MediaSessionController::detachFromLibrary() {
    if (_library) {
        _library->SetLibListener(nullptr);
        _library->SetLoggerListener(nullptr);
    }
    _mediaSession.reset();
}

// The process is told MediaSessionCreating before the attempt and MediaSessionCreated only after
// success; on failure a FatalError takes the place of the second message.
void MediaSessionController::start(const common::shapes::Rect& rect) {
    const zqxmedialib::AudioOptions audioOptions;
    const zqxmedialib::MediaSessionOptions options = sessionOptions(rect);
    _logger->debug("Starting Media Session");
    _logger->debug("Got proxy info? %s", _proxyInfo ? "Yes" : "No");
    if (_proxyInfo) {
        _logger->debug("ProxyInfo is complete? %s", _proxyInfo->IsComplete() ? "Yes" : "No");
    }
    sendToProcess(interprocess::IpcMessage::ToString(ipcmessages::MediaSessionCreating{}));
    // Without proxy settings a default-constructed value is passed. Whether given settings are
    // complete is only logged; they are passed on either way.
    const zqxmedialib::ProxyInfo proxy = _proxyInfo ? *_proxyInfo : zqxmedialib::ProxyInfo();
    // A missing library yields null here too, so both failures share the branch below.
    zqxmedialib::IMediaSession* session =
        _library ? _library->CreateMediaSession(_mediaSession.get(), &options, audioOptions, proxy, kApplicationName,
                                                nullptr)
                 : nullptr;
    if (session == nullptr) {
        // Every later call would need the session: the controller stays
        // inert, and the service restarts the remote control.
        _inert = true;
        _logger->error("The media library gave no media session");
        sendFatalError("The media session could not be created");
        return;
    }
    // The session must be handed over first, because setFrameProvider does nothing while
    // MediaSession holds none.
    _mediaSession->setMediaLibrarySession(session);
    _mediaSession->setFrameProvider(_captureListener);
    sendToProcess(interprocess::IpcMessage::ToString(ipcmessages::MediaSessionCreated{}));
}

// Only the first call does anything and returns true, so the destructor may call it again after an
// explicit stop. The library's session is not released here; it stays until detachFromLibrary.
bool MediaSessionController::stop() {
    if (!markStopped()) {
        _logger->debug("MediaSessionController already stopped.");
        return false;
    }
    _mediaSession->setDelegate(nullptr);
    return true;
}

void MediaSessionController::offerReceived(const std::string& text) {
    if (!_inert) {
        _mediaSession->pushMediaServerMessage(text);
    }
}

// The text is also written to the log with %s, so it must be a valid NUL-terminated string. False
// also covers the case of no session.
bool MediaSessionController::sendMessageOnDataChannel(const char* text) {
    const bool sent = _mediaSession->sendEndpointMessage(text);
    if (sent) {
        _logger->trace("SendMessageOnDataChannel! message = %s", text);
    } else {
        _logger->debug("SendMessageOnDataChannel failed! message = %s", text);
    }
    return sent;
}

void MediaSessionController::startLocalStreamSending() {
    _logger->debug("Start local stream sending");
    // Without this check MediaSession would log at fatal level about a connection that can no
    // longer come.
    if (!_inert) {
        _mediaSession->startLocalStreamSending();
    }
}

void MediaSessionController::stopLocalStreamSending() {
    _logger->debug("Stop local stream sending");
    _mediaSession->stopLocalStreamSending();
}

// The result tells whether there was a session to tune, not whether the library accepted the
// values. The same holds for setVideoMaxQuantization.
bool MediaSessionController::setVideoBandwidthEstimate(int minKbps, int maxKbps) {
    _mediaSession->setVideoBandwidthEstimate(minKbps, maxKbps);
    return _mediaSession->hasMediaLibrarySession();
}

bool MediaSessionController::setVideoMaxQuantization(int maxQuantization) {
    _mediaSession->setVideoMaxQuantization(maxQuantization);
    return _mediaSession->hasMediaLibrarySession();
}

// The listener is remembered even without a session, so one set before start is the one that start
// hands over.
void MediaSessionController::setVideoCaptureListener(zqxmedialib::IVideoCaptureListener* listener) {
    _captureListener = listener;
    if (_mediaSession->hasMediaLibrarySession()) {
        _mediaSession->setFrameProvider(listener);
    }
}

// The message is copied into the task, which may run after this call has returned and the
// library's buffer is gone.
void MediaSessionController::OnLibError(zqxmedialib::ErrorCode code, const char* message) {
    const std::string text = message != nullptr ? message : "";
    _logger->error("medialib error: '%s', %d", common::foreignTextForLog(text).c_str(), static_cast<int>(code));
    // Even after stop: the service must still hear of a broken library.
    pushTask([this, text] { sendFatalError(text); });
}

// A connected session counts as an open data channel for the application. isStopped is read when
// the task is queued, not when it runs; this goes for the other queued callbacks as well.
void MediaSessionController::onConnected() {
    if (isStopped()) {
        return;
    }
    pushTask([this] { _dataChannelHandler.onDataChannelOpened(); });
}

void MediaSessionController::onMediaMessage(const char* message) {
    if (isStopped()) {
        return;
    }
    pushTask([this, text = std::string(message != nullptr ? message : "")] {
        // The kind decides only about logging. A text of type "periodicReport", or one that does
        // not parse, is left out of the log but still sent as a MediaAnswer.
        const MediaTextKind kind = mediaTextKind(text);
        if (kind.parsed && kind.type != "periodicReport") {
            _logger->debug("onMediaMessage: %s", mediaTextForLog(text).c_str());
        }
        sendToProcess(interprocess::IpcMessage::ToString(ipcmessages::MediaAnswer{text}));
    });
}

void MediaSessionController::onDataChannelMessage(const char* message) {
    if (isStopped()) {
        return;
    }
    // The pointer is passed on without a copy, which works because the handler is called directly.
    // Queuing this would need a copy of the text, as in onMediaMessage.
    _dataChannelHandler.onDataChannelMessage(message);
}

void MediaSessionController::onMediaSessionConnectionFailed(const zqxmedialib::ErrorCode& /*code*/,
                                                            const char* message) {
    if (isStopped()) {
        return;
    }
    // One task does both steps, so the application sees its channel closed before the restart is
    // requested. A failure, a disconnect and a close each queue their own closing, so the handler
    // must cope with being told more than once.
    pushTask([this, text = std::string(message != nullptr ? message : "")] {
        _dataChannelHandler.onDataChannelClosed();
        sendFatalError(text);
    });
}

void MediaSessionController::onMediaSessionDisconnected() const {
    if (isStopped()) {
        return;
    }
    _logger->info("media session disconnected");
    pushTask([this] { _dataChannelHandler.onDataChannelClosed(); });
}

void MediaSessionController::onMediaSessionClosed() const {
    if (isStopped()) {
        return;
    }
    _logger->info("media session closed");
    pushTask([this] { _dataChannelHandler.onDataChannelClosed(); });
}

void MediaSessionController::onCallQualityChanged(zqxmedialib::CallQuality quality) {
    if (isStopped()) {
        return;
    }
    _logger->info("Media session call quality changed.");
    // Sent straight from the calling thread. The temporary string lives until the end of this
    // statement, so its c_str stays valid throughout the call.
    sendMessageOnDataChannel(datachannel::callQualityText(quality).c_str());
}

// The library's text is passed as an argument, not as the format, so a percent sign in it is
// printed as it stands. This holds for the three methods below too.
void MediaSessionController::OnError(const char* message) { _logger->error("%s", message != nullptr ? message : ""); }

// The library's debug lines go one level lower, to trace; its errors, infos and warnings keep
// their level.
void MediaSessionController::OnDebug(const char* message) { _logger->trace("%s", message != nullptr ? message : ""); }

void MediaSessionController::OnInfo(const char* message) { _logger->info("%s", message != nullptr ? message : ""); }

void MediaSessionController::OnWarn(const char* message) {
    _logger->warning("%s", message != nullptr ? message : "");
}

// Wraps plain work in the signature the queue expects and ignores the flag and the task id. It is
// const so that the const session callbacks can queue work too.
void MediaSessionController::pushTask(std::function<void()> work) const {
    _queue->push([work = std::move(work)](bool&, common::ITaskQueue::TaskId) { work(); }, 0);
}

// Used for a missing session, a library error and a failed connection alike. Only the message
// differs; each asks for a restart of the remote control.
void MediaSessionController::sendFatalError(const std::string& message) const {
    ipcmessages::FatalError error;
    error.type = ipcmessages::FatalError::Type::MediaSessionFailure;
    error.component = ipcmessages::FatalError::Component::RemoteControl;
    error.requiredAction = ipcmessages::FatalError::RequiredAction::Restart;
    error.message = message;
    sendToProcess(interprocess::IpcMessage::ToString(error));
}

void MediaSessionController::sendToProcess(const std::string& message) const {
    // Without a delegate the message is dropped silently, not kept until one is set.
    if (const auto* delegate = getDelegate()) {
        delegate->sendMessageToProcess(message);
    }
}

}  // namespace rc
