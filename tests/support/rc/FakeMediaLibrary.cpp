/*
 * Plays the media library in memory: the constructor installs a creator, the creator hands out a
 * client library, and the client library hands out sessions. These objects hold one Shared block
 * by shared_ptr, so what the program does through the library and the session is what the test
 * reads back through FakeMediaLibrary. A recursive mutex guards the State, and listeners are
 * called while it is held, so a listener may call back into the fake on the same thread. Whether
 * the frame provider holds the sink follows from two flags, sending and providerHasSink, which
 * updateProvider brings into line after sending changes.
 */
#include "support/rc/FakeMediaLibrary.h"

#include "common/medialib/MediaLibCreator.h"

#include <algorithm>

namespace testsupport {

// The session is also the network's listener: Start registers it, and texts from the backend then
// arrive in OnMediaServerMessage. It lives on the heap and ends itself in Release, so the pointer
// must not be used after that call.
class FakeSession final : public zqxmedialib::IMediaSession, public zqxmedialib::INetworkListener {
public:
    explicit FakeSession(std::shared_ptr<FakeMediaLibrary::Shared> shared) : _shared(std::move(shared)) {}

    // The order matters: sending is cleared and updateProvider runs while frameProvider is still
    // set, so a provider holding the sink is told to drop it. Clearing the pointer first would
    // make updateProvider return early and leave the provider with the sink.
    void Release() override {
        {
            std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
            record("Release(session)");
            _shared->state.sessionReleased = true;
            _shared->state.sessionListener = nullptr;
            _shared->state.endpointListener = nullptr;
            _shared->state.sending = false;
            _shared->updateProvider();
            _shared->state.frameProvider = nullptr;
            _shared->state.network = nullptr;
        }
        // The lock's scope has ended by now. Deleting the session drops its reference to Shared,
        // which may be the last one, and the mutex must not be destroyed while it is locked.
        delete this;
    }
    void SetListener(zqxmedialib::IMediaSessionListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record(listener != nullptr ? "SetListener(set)" : "SetListener(null)");
        _shared->state.sessionListener = listener;
    }
    void SetNetwork(zqxmedialib::INetwork* network) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record(network != nullptr ? "SetNetwork(set)" : "SetNetwork(null)");
        _shared->state.network = network;
    }
    void SetEndpointMessageListener(zqxmedialib::IEndpointMessageListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record(listener != nullptr ? "SetEndpointMessageListener(set)" : "SetEndpointMessageListener(null)");
        _shared->state.endpointListener = listener;
    }
    void ConfigureSession(int configuration) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("ConfigureSession(" + std::to_string(configuration) + ")");
    }
    void Start() override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("Start");
        // Without a network the start is still recorded, but nothing is registered and no server
        // messages will come.
        if (_shared->state.network != nullptr) {
            _shared->state.network->SetNetworkListener(this);
        }
    }
    // The provider loses the sink but stays registered, so a later StartLocalStreamSending gives
    // it the sink again without another SetFrameProvider.
    void Stop() override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("Stop");
        _shared->state.sending = false;
        _shared->updateProvider();
    }
    // Moves the sink from the old provider to the new one. With A holding the sink while sending
    // is true, setting B gives A a null sink, clears providerHasSink and stores B; updateProvider
    // then finds false against true and gives B the sink. Setting null ends after A's notice,
    // since updateProvider has nobody to tell.
    void SetFrameProvider(zqxmedialib::IVideoCaptureListener* provider) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record(provider != nullptr ? "SetFrameProvider(set)" : "SetFrameProvider(null)");
        // The same provider again changes nothing: it keeps its sink and hears no second notice,
        // though the call is recorded.
        if (provider == _shared->state.frameProvider) {
            return;
        }
        if (_shared->state.frameProvider != nullptr && _shared->state.providerHasSink) {
            // Cleared before the pointer changes, because the flag describes the provider stored
            // at the moment; left true, it would make updateProvider think the new provider
            // already has the sink.
            _shared->state.providerHasSink = false;
            _shared->state.frameProvider->OnVideoFrameSinkChange(nullptr);
        }
        _shared->state.frameProvider = provider;
        _shared->updateProvider();
    }
    // One flag stands for all streams: the index and the video argument go into the record only,
    // so a start for any stream gives the sink and a stop for any stream takes it away.
    void StartLocalStreamSending(int streamIndex, bool video) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("StartLocalStreamSending(" + std::to_string(streamIndex) + ", " + (video ? "true" : "false") + ")");
        _shared->state.sending = true;
        _shared->updateProvider();
    }
    void StopLocalStreamSending(int streamIndex, bool video) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("StopLocalStreamSending(" + std::to_string(streamIndex) + ", " + (video ? "true" : "false") + ")");
        _shared->state.sending = false;
        _shared->updateProvider();
    }
    // Messages are kept in endpointMessages and not among the calls. After refuseEndpointMessages
    // the answer is false and the text is not kept.
    bool SendEndpointMessage(const char* message) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        if (!_shared->state.acceptEndpointMessages) {
            return false;
        }
        _shared->state.endpointMessages.emplace_back(message);
        return true;
    }
    void SetVideoBandwidthEstimate(int minKbps, int maxKbps) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("SetVideoBandwidthEstimate(" + std::to_string(minKbps) + ", " + std::to_string(maxKbps) + ")");
    }
    void SetVideoMaxQuantization(int maxQuantization) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        record("SetVideoMaxQuantization(" + std::to_string(maxQuantization) + ")");
    }
    // Called by the network, not directly by the test, so the text goes to serverMessages and
    // leaves the list of calls alone.
    void OnMediaServerMessage(const char* message) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        _shared->state.serverMessages.emplace_back(message);
    }

private:
    // Takes no lock of its own; the caller must hold the mutex.
    void record(const std::string& call) { _shared->state.calls.push_back(call); }

    std::shared_ptr<FakeMediaLibrary::Shared> _shared;
};

class FakeClientLib final : public zqxmedialib::IMediaClientLib {
public:
    explicit FakeClientLib(std::shared_ptr<FakeMediaLibrary::Shared> shared) : _shared(std::move(shared)) {}

    void Release() override {
        {
            std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
            _shared->state.calls.push_back("Release(library)");
            _shared->state.libraryReleased = true;
        }
        delete this;
    }
    void SetLibListener(zqxmedialib::IMediaClientLibListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        _shared->state.calls.push_back(listener != nullptr ? "SetLibListener(set)" : "SetLibListener(null)");
        _shared->state.libListener = listener;
    }
    void ConfigureLibrary(int configuration) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        _shared->state.calls.push_back("ConfigureLibrary(" + std::to_string(configuration) + ")");
    }
    void SetLoggerListener(zqxmedialib::ILoggerListener* listener) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        _shared->state.calls.push_back(listener != nullptr ? "SetLoggerListener(set)" : "SetLoggerListener(null)");
        _shared->state.loggerListener = listener;
    }
    // Options and proxy are copied before the decision about the session, so the test can inspect
    // them even when null is returned. The options pointer is read without a check and must not be
    // null. The caller owns the returned session and ends it with Release.
    zqxmedialib::IMediaSession* CreateMediaSession(zqxmedialib::INetwork* network,
                                                   const zqxmedialib::MediaSessionOptions* options,
                                                   const zqxmedialib::AudioOptions& /*audioOptions*/,
                                                   const zqxmedialib::ProxyInfo& proxy, const char* applicationName,
                                                   const void* /*reserved*/) override {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        _shared->state.calls.push_back("CreateMediaSession");
        _shared->state.options = *options;
        _shared->state.proxy = proxy;
        // A std::string may not be assigned from a null pointer, so a missing name is kept as an
        // empty one.
        _shared->state.applicationName = applicationName != nullptr ? applicationName : "";
        if (!_shared->state.giveSession) {
            return nullptr;
        }
        // Stored only when a session is given; after a refused first creation, sendMediaMessage
        // therefore finds no network and does nothing.
        _shared->state.network = network;
        return new FakeSession(_shared);
    }

private:
    std::shared_ptr<FakeMediaLibrary::Shared> _shared;
};

// The sink owns the frame it is handed and destroys it on return. The count is atomic and no lock
// is taken, since the provider may wait for this thread inside a call made under the lock.
void FakeMediaLibrary::Sink::OnFrame(zqxmedialib::IVideoFrame* frame) {
    std::unique_ptr<zqxmedialib::IVideoFrame> owned(frame);
    ++frames;
}

// Acts only on a difference, so the provider hears each change once: sending true with
// providerHasSink false gives the sink, and a second start finds both true and returns.
void FakeMediaLibrary::Shared::updateProvider() {
    if (state.frameProvider == nullptr || state.providerHasSink == state.sending) {
        return;
    }
    // Set before the call, so that a provider calling back into the session from its notice sees
    // the new state and is not told again.
    state.providerHasSink = state.sending;
    state.frameProvider->OnVideoFrameSinkChange(state.sending ? &sink : nullptr);
}

FakeMediaLibrary::FakeMediaLibrary() : _shared(std::make_shared<Shared>()) {
    // The creator captures the Shared block and not the object, so libraries and sessions the
    // program still holds after the fake is gone keep a valid state. The creator is a single
    // global slot, so one fake can be installed at a time.
    common::MediaLibCreator::alternativeCreator = [shared = _shared](const zqxmedialib::LibFeatures& features) {
        {
            std::lock_guard<std::recursive_mutex> lock(shared->mutex);
            shared->state.calls.push_back("CreateMediaClientLib(" + std::to_string(features.features) + ")");
        }
        return new FakeClientLib(shared);
    };
}

// Leaves the slot empty and does not put back a creator that was there before.
FakeMediaLibrary::~FakeMediaLibrary() { common::MediaLibCreator::alternativeCreator = nullptr; }

// Affects later CreateMediaSession calls; a session already given keeps working.
void FakeMediaLibrary::giveNoSession() {
    withLock([](State& state) { state.giveSession = false; });
}

void FakeMediaLibrary::refuseEndpointMessages() {
    withLock([](State& state) { state.acceptEndpointMessages = false; });
}

// withLock returns by value, so the caller gets a snapshot that later calls on other threads
// cannot change.
std::vector<std::string> FakeMediaLibrary::calls() const {
    return withLock([](const State& state) { return state.calls; });
}

// Compares whole lines, arguments included: "SetListener(set)" is found, "SetListener" alone is
// not.
bool FakeMediaLibrary::called(const std::string& call) const {
    const auto all = calls();
    return std::find(all.begin(), all.end(), call) != all.end();
}

std::vector<std::string> FakeMediaLibrary::serverMessages() const {
    return withLock([](const State& state) { return state.serverMessages; });
}

std::vector<std::string> FakeMediaLibrary::endpointMessages() const {
    return withLock([](const State& state) { return state.endpointMessages; });
}

zqxmedialib::MediaSessionOptions FakeMediaLibrary::options() const {
    return withLock([](const State& state) { return state.options; });
}

zqxmedialib::ProxyInfo FakeMediaLibrary::proxy() const {
    return withLock([](const State& state) { return state.proxy; });
}

std::string FakeMediaLibrary::applicationName() const {
    return withLock([](const State& state) { return state.applicationName; });
}

bool FakeMediaLibrary::libraryReleased() const {
    return withLock([](const State& state) { return state.libraryReleased; });
}

bool FakeMediaLibrary::sessionReleased() const {
    return withLock([](const State& state) { return state.sessionReleased; });
}

bool FakeMediaLibrary::hasSessionListener() const {
    return withLock([](const State& state) { return state.sessionListener != nullptr; });
}

bool FakeMediaLibrary::hasFrameProvider() const {
    return withLock([](const State& state) { return state.frameProvider != nullptr; });
}

// Tells what updateProvider and SetFrameProvider last arranged; a sink passed through
// giveFrameSink does not change it.
bool FakeMediaLibrary::providerHasSink() const {
    return withLock([](const State& state) { return state.providerHasSink; });
}

// Reads the atomic without the lock, so it can be polled while another thread is inside a call
// that holds the mutex.
std::size_t FakeMediaLibrary::framesReceived() const { return _shared->sink.frames.load(); }

// The call runs with the lock held, which keeps the listener from being replaced or cleared by
// another thread meanwhile. It must not wait for a thread that itself needs the fake, or both
// would stand still. With no listener the call is skipped silently.
void FakeMediaLibrary::session(const std::function<void(zqxmedialib::IMediaSessionListener&)>& call) {
    withLock([&](State& state) {
        if (state.sessionListener != nullptr) {
            call(*state.sessionListener);
        }
    });
}

void FakeMediaLibrary::library(const std::function<void(zqxmedialib::IMediaClientLibListener&)>& call) {
    withLock([&](State& state) {
        if (state.libListener != nullptr) {
            call(*state.libListener);
        }
    });
}

void FakeMediaLibrary::logger(const std::function<void(zqxmedialib::ILoggerListener&)>& call) {
    withLock([&](State& state) {
        if (state.loggerListener != nullptr) {
            call(*state.loggerListener);
        }
    });
}

void FakeMediaLibrary::sendMediaMessage(const std::string& text) {
    withLock([&](State& state) {
        if (state.network != nullptr) {
            state.network->SendMediaMessage(text.c_str());
        }
    });
}

void FakeMediaLibrary::receiveEndpointMessage(const std::string& text) {
    withLock([&](State& state) {
        if (state.endpointListener != nullptr) {
            state.endpointListener->OnEndpointMessage(text.c_str(), "");
        }
    });
}

// Goes straight to the provider, past the flags. Frames sent to a sink of the test's own are not
// counted in framesReceived.
void FakeMediaLibrary::giveFrameSink(zqxmedialib::IVideoFrameSink* sink) {
    withLock([&](State& state) {
        if (state.frameProvider != nullptr) {
            state.frameProvider->OnVideoFrameSinkChange(sink);
        }
    });
}

}  // namespace testsupport
