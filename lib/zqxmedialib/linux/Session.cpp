/*
 * Drives one call from the backend's offer to its end. Start makes the session wait for an offer;
 * the offer is answered and a link to the console opened, and the console's state messages then
 * bring the call up or down. The phase decides which events count, and it changes on the I/O
 * thread, where onIo queues the work of the public calls. Atomic flags carry the sending,
 * connected and stopped states to the other threads at once. After a lost or failed connection the
 * session waits for another offer, while Stop and Release put it in the ended phase, which Start
 * does not leave.
 */
#include "Session.h"

#include <rapidjson/document.h>
#include <zlib.h>

#include <chrono>
#include <utility>

namespace zqxmedialib {

namespace {

// Stands in for a timeout of 0 in the options, so that 0 means 20 seconds and not an immediate
// expiry.
constexpr std::uint32_t kDefaultConnectTimeoutMs = 20000;
const char* const kIceStuck = "Ice connection failed. (stuck in checking state)";

// An absent member and one of another type both give an empty string, so callers cannot tell them
// from a member that is empty.
std::string stringMember(const rapidjson::Value& object, const char* name) {
    const auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsString()
               ? std::string(found->value.GetString(), found->value.GetStringLength())
               : std::string();
}

// Numbers that do not fit an int count as absent: 1.5 and 3000000000 both give nothing.
std::optional<int> intMember(const rapidjson::Value& object, const char* name) {
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsInt()) {
        return std::nullopt;
    }
    return found->value.GetInt();
}

// The listeners' codes are one byte; a console's number outside it is cut
// to its low byte, as a byte-wide field would.
std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(value & 0xff); }

}  // namespace

std::shared_ptr<Session> Session::create(std::shared_ptr<LibCore> core, INetwork* network,
                                         const MediaSessionOptions& options, std::string applicationName) {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<Session> session(new Session(std::move(core), network, options, std::move(applicationName)));
    // The session refers to itself, so it outlives the returned pointer until Release breaks the
    // cycle.
    session->_self = session;
    return session;
}

Session::Session(std::shared_ptr<LibCore> core, INetwork* network, const MediaSessionOptions& options,
                 std::string applicationName)
    : _core(std::move(core)),
      _options(options),
      _applicationName(std::move(applicationName)),
      _connectTimer(_core->io()),
      _reportTimer(_core->io()),
      _video([this](VideoSender::Frame frame) {
          // The session may be going: the I/O thread holds it only if it
          // is still there.
          std::weak_ptr<Session> weak = weak_from_this();
          // The lambda is mutable because sendFrame moves the compressed pixels out of the frame
          // it holds.
          _core->post([weak, frame = std::move(frame)]() mutable {
              if (auto session = weak.lock()) {
                  session->sendFrame(frame);
              }
          });
      }) {
    _network.set(network);
}

Session::~Session() = default;

// Posts even when already on the I/O thread, so the work runs after the current handler and in the
// order it was queued. It needs a shared_ptr owning the session and so cannot be used in the
// constructor.
void Session::onIo(std::function<void(Session&)> function) {
    auto self = shared_from_this();
    if (!_core->post([self, function] { function(*self); })) {
        function(*this);
    }
}

// Clearing a slot waits for a call under way, so the program's listeners must not be blocked on
// the thread that releases the session. The provider loses its sink before the video sender stops,
// and the connection is closed last, on the I/O thread.
void Session::Release() {
    _stopped = true;
    _listener.set(nullptr);
    _endpointListener.set(nullptr);
    SetFrameProvider(nullptr);
    _video.stop();
    _network.set(nullptr);
    _sending = false;
    _connected = false;
    onIo([](Session& session) { session.closeOnIo(); });
    // The I/O thread's handlers hold the session until they have run.
    auto self = std::move(_self);
}

void Session::SetListener(IMediaSessionListener* listener) { _listener.set(listener); }

void Session::SetNetwork(INetwork* network) { _network.set(network); }

void Session::SetEndpointMessageListener(IEndpointMessageListener* listener) { _endpointListener.set(listener); }

void Session::ConfigureSession(int configuration) {
    _core->log(LibCore::Level::Debug, "session configuration " + std::to_string(configuration));
}

void Session::Start() {
    // Registered at once, so that an offer handed over right after the start
    // is not lost.
    _network.call([this](INetwork& network) { network.SetNetworkListener(this); });
    onIo([](Session& session) {
        // A repeated Start, or one that runs after Stop, finds another phase and changes nothing.
        if (session._phase == Phase::Created) {
            session._phase = Phase::AwaitingOffer;
            session._core->log(LibCore::Level::Info, "media session started, waiting for the offer");
        }
    });
}

// The flags fall on the caller's thread, so new frames and endpoint messages are refused before
// the queued part runs. The provider is told in the same call that its sink is gone.
void Session::Stop() {
    _stopped = true;
    _sending = false;
    _connected = false;
    updateProvider();
    onIo([](Session& session) {
        // Sent ahead of the close, as sendToConsole does nothing once the link is gone.
        if (session._link) {
            session.sendToConsole("bye");
        }
        session.closeOnIo();
    });
}

// The phase changes before the link closes, so an end reported by the link afterwards matches no
// phase in onLinkEnded and reaches no listener. Running this twice, as Release after Stop does,
// finds no link the second time.
void Session::closeOnIo() {
    _phase = Phase::Ended;
    _connectTimer.cancel();
    _reportTimer.cancel();
    if (_link) {
        _link->close();
        _link.reset();
    }
}

void Session::SetFrameProvider(IVideoCaptureListener* provider) {
    std::lock_guard<std::recursive_mutex> lock(_providerMutex);
    if (provider == _provider) {
        return;
    }
    // The old provider hears at once that its sink is gone, before the call
    // returns: the program may destroy it right afterwards.
    if (_provider != nullptr && _providerSink != nullptr) {
        _providerSink = nullptr;
        _provider->OnVideoFrameSinkChange(nullptr);
    }
    _provider = provider;
    // The new provider has been told nothing yet. If the stream is being sent, updateProvider now
    // gives it the sink; if not, null already matches and it is not called.
    _providerSink = nullptr;
    updateProvider();
}

// Compares the wanted sink with the one told last, so repeated calls do not notify the provider
// again. The flag is read under the lock: when two threads change it, the last one to enter passes
// on the newest value. The lock is recursive because a provider may call back into the session
// from the notification.
void Session::updateProvider() {
    std::lock_guard<std::recursive_mutex> lock(_providerMutex);
    IVideoFrameSink* wanted = _sending ? this : nullptr;
    if (_provider != nullptr && _providerSink != wanted) {
        _providerSink = wanted;
        _provider->OnVideoFrameSinkChange(wanted);
    }
}

// Both arguments are ignored, since one flag covers the whole local stream. The phase is checked
// on the I/O thread, where it cannot change between the check and the start.
void Session::StartLocalStreamSending(int /*streamIndex*/, bool /*video*/) {
    onIo([](Session& session) {
        if (session._phase != Phase::Connected) {
            session._core->log(LibCore::Level::Warning, "local stream not started: the call is not connected");
            return;
        }
        session.setSending(true);
    });
}

void Session::StopLocalStreamSending(int /*streamIndex*/, bool /*video*/) {
    onIo([](Session& session) { session.setSending(false); });
}

// The flag is set first because updateProvider derives the sink from it. A value already in force
// returns early, so a second start or stop sends no message and raises no event.
void Session::setSending(bool sending) {
    if (_sending == sending) {
        return;
    }
    _sending = sending;
    updateProvider();
    if (!sending) {
        // A picture from before the pause is no news at the resume.
        _video.clear();
    }
    // When the connection was lost or closed the link is already gone and the listener alone is
    // told. After a mere disconnect the link remains, and the console hears of the pause too.
    if (_link) {
        sendToConsole("streaming", [sending](JsonWriter& writer) {
            writer.Key("sending");
            writer.Bool(sending);
        });
    }
    _listener.call([sending](IMediaSessionListener& listener) {
        if (sending) {
            listener.OnLocalVideoSendingStarted();
        } else {
            listener.OnLocalVideoSendingStopped();
        }
    });
}

// True means that the message was queued, not that it arrived: the call may end before the queued
// part runs, which is why the phase is checked again there. The text is copied because the pointer
// need only be valid during this call.
bool Session::SendEndpointMessage(const char* message) {
    if (message == nullptr || !_connected) {
        return false;
    }
    onIo([text = std::string(message)](Session& session) {
        if (session._phase == Phase::Connected) {
            session.sendToConsole("endpoint", [&text](JsonWriter& writer) {
                writer.Key("text");
                writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
            });
        }
    });
    return true;
}

// The limits are forwarded and not kept, so a call outside the connected phase has no effect on a
// later connection.
void Session::SetVideoBandwidthEstimate(int minKbps, int maxKbps) {
    onIo([minKbps, maxKbps](Session& session) {
        if (session._phase == Phase::Connected) {
            session.sendToConsole("bandwidth", [=](JsonWriter& writer) {
                writer.Key("min");
                writer.Int(minKbps);
                writer.Key("max");
                writer.Int(maxKbps);
            });
        }
    });
}

void Session::SetVideoMaxQuantization(int maxQuantization) {
    onIo([maxQuantization](Session& session) {
        if (session._phase == Phase::Connected) {
            session.sendToConsole("quantization", [=](JsonWriter& writer) {
                writer.Key("max");
                writer.Int(maxQuantization);
            });
        }
    });
}

// May run on the network's own thread, so the text is copied and handled on the I/O thread. The
// stopped flag is not lowered again, so after Stop or Release further texts are dropped here.
void Session::OnMediaServerMessage(const char* message) {
    if (message == nullptr || _stopped) {
        return;
    }
    onIo([text = std::string(message)](Session& session) { session.handleMediaText(text); });
}

void Session::handleMediaText(const std::string& text) {
    const auto media = texts::parseMediaText(text);
    if (!media) {
        _core->log(LibCore::Level::Warning, "a media text that is not a signalling message is ignored");
        return;
    }
    if (media->type == "offer") {
        handleOffer(media->data);
    } else {
        _core->log(LibCore::Level::Debug, "media text ignored, type length " + std::to_string(media->type.size()));
    }
}

void Session::handleOffer(const std::string& description) {
    // One offer at a time: a second one during a connection attempt would replace the link and the
    // credentials the first is using.
    if (_phase != Phase::AwaitingOffer) {
        _core->log(LibCore::Level::Warning, "an offer outside the offer phase is ignored");
        return;
    }
    const auto endpoint = texts::parseConsoleEndpoint(texts::attribute(description, "endpoint"));
    _remoteUfrag = texts::attribute(description, "ice-ufrag");
    // The phase is left as it is, so the next offer still gets its chance.
    if (!endpoint || _remoteUfrag.empty()) {
        fail(ErrorCode::ConnectionFailed, "Ice connection failed. (no reachable candidate)");
        return;
    }
    // Drawn anew for each accepted offer and set before the link opens, because onLinkOpened
    // presents them to the console.
    _ufrag = texts::randomToken(8);
    _password = texts::randomToken(24);
    _phase = Phase::Connecting;

    const std::uint32_t timeoutMs = _options.connectTimeoutMs != 0 ? _options.connectTimeoutMs
                                                                   : kDefaultConnectTimeoutMs;
    // One deadline spans both the connecting and the checking phase; it is cancelled when the
    // console reports the call connected or the link ends. Cancelling completes the wait with an
    // error, which the handler ignores.
    _connectTimer.expires_after(std::chrono::milliseconds(timeoutMs));
    std::weak_ptr<Session> weak = shared_from_this();
    _connectTimer.async_wait([weak](const boost::system::error_code& error) {
        if (auto session = weak.lock(); session && !error) {
            session->onConnectTimeout();
        }
    });

    ConsoleLink::Handlers handlers;
    handlers.opened = [weak] {
        if (auto session = weak.lock()) {
            session->onLinkOpened();
        }
    };
    handlers.text = [weak](const std::string& text) {
        if (auto session = weak.lock()) {
            session->handleConsoleText(text);
        }
    };
    handlers.ended = [weak](bool closedByConsole, const std::string& why) {
        if (auto session = weak.lock()) {
            session->onLinkEnded(closedByConsole, why);
        }
    };
    _link = std::make_shared<ConsoleLink>(_core->io(), std::move(handlers));
    _link->open(*endpoint);
    _core->log(LibCore::Level::Info, "offer taken, connecting to the console");

    // The data is two lines in the form texts::attribute reads: 12 + 8 + 2 characters for the
    // fragment and 10 + 24 + 2 for the password, 58 in all.
    const std::string answer = texts::makeMediaText(
        "answer", "a=ice-ufrag:" + _ufrag + "\r\na=ice-pwd:" + _password + "\r\n");
    _network.call([&answer](INetwork& network) { network.SendMediaMessage(answer.c_str()); });
}

// An open link is not yet a call. The hello shows the console the fragment from its offer together
// with the credentials from the answer, and the phase stays at Checking until the console sends
// the state "connected".
void Session::onLinkOpened() {
    _phase = Phase::Checking;
    sendToConsole("hello", [this](JsonWriter& writer) {
        writer.Key("remoteUfrag");
        writer.String(_remoteUfrag.c_str(), static_cast<rapidjson::SizeType>(_remoteUfrag.size()));
        writer.Key("ufrag");
        writer.String(_ufrag.c_str(), static_cast<rapidjson::SizeType>(_ufrag.size()));
        writer.Key("pwd");
        writer.String(_password.c_str(), static_cast<rapidjson::SizeType>(_password.size()));
        writer.Key("application");
        writer.String(_applicationName.c_str(), static_cast<rapidjson::SizeType>(_applicationName.size()));
        writer.Key("width");
        writer.Uint(_options.captureWidth);
        writer.Key("height");
        writer.Uint(_options.captureHeight);
        writer.Key("maxFrameRate");
        writer.Uint(_options.maxFrameRate);
    });
}

void Session::onConnectTimeout() {
    // Cancelling does not recall an expiry that is already queued, so the phase has to show that
    // the attempt is still under way.
    if (_phase != Phase::Connecting && _phase != Phase::Checking) {
        return;
    }
    if (_link) {
        _link->close();
        _link.reset();
    }
    _phase = Phase::AwaitingOffer;
    fail(ErrorCode::ConnectionFailed, kIceStuck);
}

// The phase gives the end its meaning. In a connected call it becomes a closed or disconnected
// event; during the set-up it is a connection error, so that a reason "refused" reads "Ice
// connection failed. (refused)". In the other phases the listener hears nothing.
void Session::onLinkEnded(bool closedByConsole, const std::string& why) {
    _link.reset();
    if (_phase == Phase::Connected) {
        _phase = Phase::AwaitingOffer;
        leaveConnected(closedByConsole);
        return;
    }
    if (_phase == Phase::Connecting || _phase == Phase::Checking) {
        _connectTimer.cancel();
        _phase = Phase::AwaitingOffer;
        fail(ErrorCode::ConnectionFailed, "Ice connection failed. (" + why + ")");
    }
}

// Only reports; the callers set the phase. The listener gets a pointer into the message that is
// valid during the call.
void Session::fail(ErrorCode code, const std::string& message) {
    _core->log(LibCore::Level::Error, message);
    _listener.call([&](IMediaSessionListener& listener) { listener.OnSessionError(code, message.c_str()); });
}

// Callers change the phase first. The connected flag falls before the events, so a listener that
// tries to send an endpoint message from one of them gets false. The order of events is fixed:
// sending stopped, if it was on, then the data channel closed, then the call closed or
// disconnected.
void Session::leaveConnected(bool closed) {
    _connected = false;
    _reportTimer.cancel();
    setSending(false);
    _listener.call([closed](IMediaSessionListener& listener) {
        listener.OnDataChannelClosed();
        if (closed) {
            listener.OnClosed();
        } else {
            listener.OnDisconnected();
        }
    });
}

void Session::handleConsoleText(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject()) {
        _core->log(LibCore::Level::Warning, "the console sent a message that is not a JSON object");
        return;
    }
    const std::string kind = stringMember(document, "kind");
    if (kind == "state") {
        handleConsoleState(stringMember(document, "state"));
    } else if (kind == "endpoint") {
        if (_phase == Phase::Connected) {
            const std::string message = stringMember(document, "text");
            _endpointListener.call(
                [&message](IEndpointMessageListener& listener) { listener.OnEndpointMessage(message.c_str(), ""); });
        }
    } else if (kind == "error") {
        const std::string message = stringMember(document, "text");
        // A missing code counts as 0. Cutting to the low byte turns 300 into 44 and -1 into 255.
        const auto code = static_cast<ErrorCode>(byteOf(intMember(document, "code").value_or(0)));
        _listener.call([&](IMediaSessionListener& listener) { listener.OnSessionError(code, message.c_str()); });
    } else if (kind == "libError") {
        const std::string message = stringMember(document, "text");
        const auto code = static_cast<ErrorCode>(byteOf(intMember(document, "code").value_or(0)));
        _core->libListener().call(
            [&](IMediaClientLibListener& listener) { listener.OnLibError(code, message.c_str()); });
    } else if (kind == "quality") {
        const auto quality = static_cast<CallQuality>(byteOf(intMember(document, "quality").value_or(0)));
        _listener.call([quality](IMediaSessionListener& listener) { listener.OnCallQualityChanged(quality); });
    } else if (kind == "stream") {
        const std::string label = stringMember(document, "label");
        _listener.call([&label](IMediaSessionListener& listener) { listener.OnNewStream(label.c_str()); });
    } else if (kind == "peerDisconnected") {
        const std::string message = stringMember(document, "text");
        _listener.call([&message](IMediaSessionListener& listener) { listener.OnPeerDisconnected(message.c_str()); });
    } else if (kind == "pixels") {
        const auto found = document.FindMember("enabled");
        // A missing member or one that is not a boolean turns the pixels off.
        _video.requestPixels(found != document.MemberEnd() && found->value.IsBool() && found->value.GetBool());
    } else if (kind == "received") {
        const auto found = document.FindMember("sequence");
        // Negative or fractional sequences fail this test and acknowledge nothing.
        if (found != document.MemberEnd() && found->value.IsUint64()) {
            _video.acknowledged(found->value.GetUint64());
        }
    } else {
        _core->log(LibCore::Level::Warning, "the console sent a message of an unknown kind");
    }
}

void Session::handleConsoleState(const std::string& state) {
    if (state == "connected") {
        // Accepted only while checking, so a repeated "connected" neither restarts the video nor
        // raises the events twice.
        if (_phase != Phase::Checking) {
            return;
        }
        _connectTimer.cancel();
        _phase = Phase::Connected;
        _connected = true;
        // The console of this call holds no picture yet.
        _video.restart();
        _core->log(LibCore::Level::Info, "the console connected");
        _listener.call([](IMediaSessionListener& listener) {
            listener.OnConnected();
            listener.OnDataChannelConnected();
        });
        scheduleReport();
    } else if (state == "disconnected" || state == "closed") {
        if (_phase != Phase::Connected) {
            return;
        }
        const bool closed = state == "closed";
        // A disconnected call may come back on the same connection; a closed
        // one ends it.
        _phase = closed ? Phase::AwaitingOffer : Phase::Checking;
        if (closed && _link) {
            _link->close();
            _link.reset();
        }
        leaveConnected(closed);
    }
}

// Each report arms the next, and an interval of 0 turns them off. The chain ends when the timer is
// cancelled, the phase leaves Connected or the session is gone.
void Session::scheduleReport() {
    if (_options.reportIntervalSeconds == 0) {
        return;
    }
    _reportTimer.expires_after(std::chrono::seconds(_options.reportIntervalSeconds));
    std::weak_ptr<Session> weak = shared_from_this();
    _reportTimer.async_wait([weak](const boost::system::error_code& error) {
        auto session = weak.lock();
        if (!session || error || session->_phase != Phase::Connected) {
            return;
        }
        // The counts are totals since the session was created, not per interval. The data is
        // itself JSON text, such as {"framesSent":120,"framesDropped":3}, which makeMediaText
        // escapes into a string.
        const std::string report = texts::makeMediaText(
            "periodicReport", "{\"framesSent\":" + std::to_string(session->_framesSent) +
                                  ",\"framesDropped\":" + std::to_string(session->_framesDropped) + "}");
        session->_network.call([&report](INetwork& network) { network.SendMediaMessage(report.c_str()); });
        session->scheduleReport();
    });
}

// The callback runs inside the open object and has to write whole key and value pairs, or the
// message would not be valid JSON. Without a link the callback is not run.
void Session::sendToConsole(const char* kind, const std::function<void(JsonWriter&)>& members) {
    if (!_link) {
        return;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("kind");
    writer.String(kind);
    if (members) {
        members(writer);
    }
    writer.EndObject();
    _link->sendText(std::string(buffer.GetString(), buffer.GetSize()));
}

// Takes ownership of the frame, which is destroyed here when it is not passed on. A frame that
// comes while nothing is being sent is not counted as dropped. The counter is atomic because the
// I/O thread raises and reads it too.
void Session::OnFrame(IVideoFrame* frame) {
    std::unique_ptr<IVideoFrame> owned(frame);
    if (owned && _sending && _video.offer(std::move(owned))) {
        ++_framesDropped;
    }
}

void Session::sendFrame(VideoSender::Frame& frame) {
    // The call may have ended or restarted while the frame was being encoded. A frame of another
    // epoch may hold just the changes to a picture this console does not have.
    if (_phase != Phase::Connected || !_link || frame.epoch != _video.epoch()) {
        ++_framesDropped;
        return;
    }
    const FrameEncoder::Encoded& encoded = frame.encoded;
    sendToConsole("frame", [&](JsonWriter& writer) {
        writer.Key("sequence");
        writer.Uint64(frame.sequence);
        writer.Key("width");
        writer.Uint(encoded.width);
        writer.Key("height");
        writer.Uint(encoded.height);
        writer.Key("size");
        writer.Uint64(encoded.size);
        writer.Key("crc");
        writer.Uint(encoded.crc);
        writer.Key("pixels");
        writer.Bool(encoded.pixels);
        // For a change of 16 by 8 pixels at (32, 40) the rectangle is 32, 40, 16, 8 and the binary
        // message unpacks to 16 * 8 * 4 = 512 bytes.
        if (encoded.pixels) {
            writer.Key("rect");
            writer.StartObject();
            writer.Key("x");
            writer.Uint(encoded.changed.x);
            writer.Key("y");
            writer.Uint(encoded.changed.y);
            writer.Key("width");
            writer.Uint(encoded.changed.width);
            writer.Key("height");
            writer.Uint(encoded.changed.height);
            writer.EndObject();
        }
    });
    // The pixels follow their header at once from the same handler, so no other message of the
    // session comes between the two. A header whose "pixels" is false has no binary message after
    // it.
    if (encoded.pixels) {
        _link->sendBinary(std::move(frame.encoded.compressed));
    }
    ++_framesSent;
}

}  // namespace zqxmedialib
