/*
 * Stands between one media library session and its controller. Calls from the controller go down
 * to the held session, and library callbacks go up to the delegate, some after changing the
 * connected flag or writing a metrics record. Backend texts enter through pushMediaServerMessage
 * and reach the listener that the library set; the library's own texts leave through
 * SendMediaMessage. Nothing reaches the library until setMediaLibrarySession has supplied a
 * session.
 */
#include "rc/media/MediaSession.h"

#include "common/logging/ForeignText.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Tag.h"
#include "common/util/Version.h"
#include "rc/media/MediaTextForLog.h"

#include <cstring>
#include <utility>

namespace rc {

namespace {

// OnSessionError looks for this as a part of the library's error text, so it must match the
// library's wording exactly. Without a match only the metrics record is lost; the failure is still
// handed on.
const char* const kIceStuck = "Ice connection failed. (stuck in checking state)";

// Building a std::string from a null pointer is undefined, so a null text becomes an empty one.
std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

MediaSession::MediaSession(std::weak_ptr<common::metrics::IMetricsCollector> metricsCollector,
                           std::unique_ptr<common::ILogger> logger)
    : _logger(std::move(logger)), _metricsCollector(std::move(metricsCollector)) {}

// The listeners are taken off before Stop and Release, so that callbacks raised by the shutdown
// are not addressed to an object that is being destroyed.
MediaSession::~MediaSession() {
    if (_session != nullptr) {
        _session->SetFrameProvider(nullptr);
        _session->SetListener(nullptr);
        _session->SetEndpointMessageListener(nullptr);
        // The exchange reads and clears the flag in one step. Stop is called only if the session
        // still counts as connected; one that failed, disconnected or closed is just released.
        if (_connected.exchange(false)) {
            _session->Stop();
        }
        _session->Release();
        _session = nullptr;
    }
    setDelegate(nullptr);
}

// The caller's reference passes to this object, which gives it back with Release here or in the
// destructor. A null session only drops the one held before.
void MediaSession::setMediaLibrarySession(zqxmedialib::IMediaSession* session) {
    if (_session != nullptr) {
        _session->Release();
    }
    _session = session;
    if (_session == nullptr) {
        return;
    }
    // _session and the listeners are in place before Start, because OnConnected uses _session and
    // may arrive on another thread as soon as the session runs.
    _session->SetListener(this);
    _session->SetNetwork(this);
    _session->SetEndpointMessageListener(this);
    _session->ConfigureSession(10);
    _session->Start();
}

void MediaSession::setFrameProvider(zqxmedialib::IVideoCaptureListener* provider) {
    if (_session != nullptr) {
        _session->SetFrameProvider(provider);
    }
}

void MediaSession::pushMediaServerMessage(const std::string& message) {
    // Loaded once, so the null check and the call use the same pointer even if SetNetworkListener
    // changes it in between. With no listener the text is dropped, not kept for later.
    auto* listener = _networkListener.load();
    if (listener == nullptr) {
        return;
    }
    _logger->debug("pushMediaServerMessage: %s", mediaTextForLog(message).c_str());
    listener->OnMediaServerMessage(message.c_str());
}

// False means either that there is no session or that the library did not take the message.
bool MediaSession::sendEndpointMessage(const char* message) {
    return _session != nullptr && _session->SendEndpointMessage(message);
}

// A request made before the connection is up is logged and dropped, not remembered. OnConnected
// starts the sending itself, so the first start does not depend on this call.
void MediaSession::startLocalStreamSending() {
    if (_session != nullptr && _connected) {
        _session->StartLocalStreamSending(0, true);
        return;
    }
    _logger->fatal("Media session connection is not built up yet.");
}

void MediaSession::stopLocalStreamSending() {
    if (_session != nullptr) {
        _session->StopLocalStreamSending(0, false);
    }
}

void MediaSession::setVideoBandwidthEstimate(int minKbps, int maxKbps) {
    if (_session != nullptr) {
        _logger->debug("Set video bandwidth estimate in Kbps. Min: %d Max: %d", minKbps, maxKbps);
        _session->SetVideoBandwidthEstimate(minKbps, maxKbps);
    }
}

void MediaSession::setVideoMaxQuantization(int maxQuantization) {
    if (_session != nullptr) {
        _logger->debug("Set video max quantization. Max: %d", maxQuantization);
        _session->SetVideoMaxQuantization(maxQuantization);
    }
}

// Every error is logged, but only ConnectionFailed changes the state and reaches the controller.
void MediaSession::OnSessionError(zqxmedialib::ErrorCode code, const char* message) {
    const std::string text = textOf(message);
    _logger->error("session error: error code: %d. message: %s", static_cast<int>(code),
                   common::foreignTextForLog(text).c_str());
    if (code != zqxmedialib::ErrorCode::ConnectionFailed) {
        return;
    }
    if (text.find(kIceStuck) != std::string::npos) {
        addRecord(common::metrics::Tag::Health::MediaIceConnectionStuck, true, {{"message", text}});
    }
    // Cleared before the handler is told, so a handler that asks about sending at once already
    // meets a session that is not connected.
    _connected = false;
    if (auto* handler = getDelegate()) {
        handler->onMediaSessionConnectionFailed(code, text.c_str());
    }
}

// The flag is set and the local stream started before the controller hears of the connection, so
// the handler finds the sending already requested.
void MediaSession::OnConnected() {
    _logger->info("Media session connected to streaming server");
    _connected = true;
    if (_session != nullptr) {
        _session->StartLocalStreamSending(0, true);
    }
    if (auto* handler = getDelegate()) {
        handler->onConnected();
    }
}

void MediaSession::OnDisconnected() {
    _logger->info("session disconnected");
    _connected = false;
    if (auto* handler = getDelegate()) {
        handler->onMediaSessionDisconnected();
    }
}

void MediaSession::OnClosed() {
    _logger->info("session closed");
    _connected = false;
    if (auto* handler = getDelegate()) {
        handler->onMediaSessionClosed();
    }
}

// Only recorded as a metric. What the application sees as its data channel opening comes from
// OnConnected, by way of the controller.
void MediaSession::OnDataChannelConnected() {
    addRecord(common::metrics::Tag::Health::DataChannelConnected, false, {});
}

void MediaSession::OnDataChannelClosed() { _logger->info("data channel closed"); }

void MediaSession::OnNewStream(const char* label) {
    addRecord(common::metrics::Tag::Health::MediaStreamArrived, false, {{"label", textOf(label)}});
}

void MediaSession::OnPeerDisconnected(const char* /*message*/) { _logger->info("peer disconnected"); }

void MediaSession::OnCallQualityChanged(zqxmedialib::CallQuality quality) {
    if (auto* handler = getDelegate()) {
        handler->onCallQualityChanged(quality);
    }
}

// The handler gets an empty text in place of null, so it can rely on a NUL-terminated string.
void MediaSession::SendMediaMessage(const char* message) {
    if (auto* handler = getDelegate()) {
        handler->onMediaMessage(message != nullptr ? message : "");
    }
}

void MediaSession::SetNetworkListener(zqxmedialib::INetworkListener* listener) { _networkListener = listener; }

void MediaSession::OnEndpointMessage(const char* message, const char* /*sender*/) {
    if (auto* handler = getDelegate()) {
        handler->onDataChannelMessage(message != nullptr ? message : "");
    }
}

// The collector is held weakly and may be gone, in which case the record is dropped. The version
// is written last and would replace a value of the same name: a stream labelled "a" gives label
// "a" plus the version.
void MediaSession::addRecord(const char* tag, bool asError, std::map<std::string, std::string> values) const {
    auto collector = _metricsCollector.lock();
    if (!collector) {
        return;
    }
    common::metrics::Record record(tag);
    for (auto& [name, value] : values) {
        record.values[name] = std::move(value);
    }
    record.values["version"] = std::string(common::util::kProgramVersion);
    if (asError) {
        collector->addErrorRecord(std::move(record));
    } else {
        collector->addRecord(std::move(record));
    }
}

}  // namespace rc
