#pragma once

#include "ConsoleLink.h"
#include "LibCore.h"
#include "ListenerSlot.h"
#include "MediaTexts.h"
#include "VideoSender.h"
#include "zqxmedialib/MediaSession.h"

#include <boost/asio/steady_timer.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zqxmedialib {

// A media session with the technician's console: the backend's offer names
// the console's web socket and its user fragment; the session answers
// through the program's network with credentials of its own, connects, and
// presents them; the console says when the call is up. Then data-channel
// texts pass both ways and the frames of the program's provider go to the
// console (see VideoSender) as a header (size, sequence, CRC-32) and, while
// the console asks for them, the zlib-compressed pixels that changed; the
// console acknowledges each frame.
//
// The program's calls may come from any thread; the connection, its timers
// and every listener call run on the library's I/O thread. The frame sink is
// called on the provider's thread and only hands the frame on.
class Session final : public IMediaSession,
                      public INetworkListener,
                      public IVideoFrameSink,
                      public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> create(std::shared_ptr<LibCore> core, INetwork* network,
                                           const MediaSessionOptions& options, std::string applicationName);
    ~Session() override;

    void Release() override;
    void SetListener(IMediaSessionListener* listener) override;
    void SetNetwork(INetwork* network) override;
    void SetEndpointMessageListener(IEndpointMessageListener* listener) override;
    void ConfigureSession(int configuration) override;
    void Start() override;
    void Stop() override;
    void SetFrameProvider(IVideoCaptureListener* provider) override;
    void StartLocalStreamSending(int streamIndex, bool video) override;
    void StopLocalStreamSending(int streamIndex, bool video) override;
    bool SendEndpointMessage(const char* message) override;
    void SetVideoBandwidthEstimate(int minKbps, int maxKbps) override;
    void SetVideoMaxQuantization(int maxQuantization) override;

    void OnMediaServerMessage(const char* message) override;
    void OnFrame(IVideoFrame* frame) override;

    // Ends the connection and its timers; on the I/O thread.
    void closeOnIo();

private:
    enum class Phase { Created, AwaitingOffer, Connecting, Checking, Connected, Ended };

    Session(std::shared_ptr<LibCore> core, INetwork* network, const MediaSessionOptions& options,
            std::string applicationName);

    // Runs the function on the I/O thread, holding the session; at once when
    // the library has ended its thread.
    void onIo(std::function<void(Session&)> function);

    void handleMediaText(const std::string& text);
    void handleOffer(const std::string& description);
    void handleConsoleText(const std::string& text);
    void handleConsoleState(const std::string& state);
    void onLinkOpened();
    void onLinkEnded(bool closedByConsole, const std::string& why);
    void onConnectTimeout();
    void fail(ErrorCode code, const std::string& message);
    void leaveConnected(bool closed);
    void setSending(bool sending);
    void scheduleReport();
    using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
    // One JSON message {"kind": kind, ...members} to the console.
    void sendToConsole(const char* kind, const std::function<void(JsonWriter&)>& members = {});
    void sendFrame(VideoSender::Frame& frame);

    // Tells the provider the sink it should have now: this session while the
    // local stream is sent, else none. On any thread.
    void updateProvider();

    std::shared_ptr<LibCore> _core;
    std::shared_ptr<Session> _self;  // the program's reference, until Release
    const MediaSessionOptions _options;
    const std::string _applicationName;

    ListenerSlot<IMediaSessionListener> _listener;
    ListenerSlot<IEndpointMessageListener> _endpointListener;
    ListenerSlot<INetwork> _network;

    std::recursive_mutex _providerMutex;
    IVideoCaptureListener* _provider = nullptr;
    IVideoFrameSink* _providerSink = nullptr;  // what the provider was told last

    std::atomic<bool> _sending{false};
    std::atomic<bool> _connected{false};
    std::atomic<bool> _stopped{false};
    std::atomic<std::uint64_t> _framesDropped{0};

    // On the I/O thread only.
    Phase _phase = Phase::Created;
    std::shared_ptr<ConsoleLink> _link;
    boost::asio::steady_timer _connectTimer;
    boost::asio::steady_timer _reportTimer;
    std::string _remoteUfrag;
    std::string _ufrag;
    std::string _password;
    std::uint64_t _framesSent = 0;

    VideoSender _video;
};

}  // namespace zqxmedialib
