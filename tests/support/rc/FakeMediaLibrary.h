#pragma once

#include "zqxmedialib/MediaClientLib.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// An in-process media library for unit tests, installed as the media
// library's creator while the object lives. It records every call the
// program makes, in order ("SetLibListener(this)", "CreateMediaSession",
// "StartLocalStreamSending(0, true)", ...), keeps the listeners the program
// gives it, and lets the test play the library's part: call those
// listeners, from whichever thread the test calls on. As the library does,
// it gives its frame provider a sink of its own while the local stream is
// sent and takes it away (telling the provider before the call returns) when
// the sending stops, the session stops or goes, or another provider comes.
class FakeMediaLibrary {
public:
    FakeMediaLibrary();
    ~FakeMediaLibrary();
    FakeMediaLibrary(const FakeMediaLibrary&) = delete;
    FakeMediaLibrary& operator=(const FakeMediaLibrary&) = delete;

    // Scripting, before the program acts.
    void giveNoSession();
    void refuseEndpointMessages();

    std::vector<std::string> calls() const;
    bool called(const std::string& call) const;
    // The backend's media texts that reached the library.
    std::vector<std::string> serverMessages() const;
    // The data-channel texts the program sent.
    std::vector<std::string> endpointMessages() const;
    zqxmedialib::MediaSessionOptions options() const;
    zqxmedialib::ProxyInfo proxy() const;
    std::string applicationName() const;
    bool libraryReleased() const;
    bool sessionReleased() const;
    bool hasSessionListener() const;
    bool hasFrameProvider() const;
    // Whether the provider holds the library's sink now, and the frames that
    // reached it.
    bool providerHasSink() const;
    std::size_t framesReceived() const;

    // The library's side: each calls the listener the program set, if any.
    void session(const std::function<void(zqxmedialib::IMediaSessionListener&)>& call);
    void library(const std::function<void(zqxmedialib::IMediaClientLibListener&)>& call);
    void logger(const std::function<void(zqxmedialib::ILoggerListener&)>& call);
    // The library sends a media text for the backend.
    void sendMediaMessage(const std::string& text);
    // A data-channel text from the console.
    void receiveEndpointMessage(const std::string& text);
    // The library gives the frame provider a sink, or none.
    void giveFrameSink(zqxmedialib::IVideoFrameSink* sink);

    struct State {
        std::vector<std::string> calls;
        std::vector<std::string> serverMessages;
        std::vector<std::string> endpointMessages;
        bool giveSession = true;
        bool acceptEndpointMessages = true;
        zqxmedialib::MediaSessionOptions options;
        zqxmedialib::ProxyInfo proxy;
        std::string applicationName;
        bool libraryReleased = false;
        bool sessionReleased = false;
        zqxmedialib::IMediaClientLibListener* libListener = nullptr;
        zqxmedialib::ILoggerListener* loggerListener = nullptr;
        zqxmedialib::IMediaSessionListener* sessionListener = nullptr;
        zqxmedialib::INetwork* network = nullptr;
        zqxmedialib::IEndpointMessageListener* endpointListener = nullptr;
        zqxmedialib::IVideoCaptureListener* frameProvider = nullptr;
        bool sending = false;
        bool providerHasSink = false;
    };

private:
    // Frames come on the provider's thread, which the provider may wait for
    // while the library's lock is held: the sink keeps to a count of its own.
    class Sink final : public zqxmedialib::IVideoFrameSink {
    public:
        void OnFrame(zqxmedialib::IVideoFrame* frame) override;
        std::atomic<std::size_t> frames{0};
    };

    struct Shared {
        mutable std::recursive_mutex mutex;
        State state;
        Sink sink;
        // Tells the provider what it should hold now; under the lock.
        void updateProvider();
    };

    template <typename Function>
    auto withLock(Function&& function) const {
        std::lock_guard<std::recursive_mutex> lock(_shared->mutex);
        return function(_shared->state);
    }

    std::shared_ptr<Shared> _shared;

    friend class FakeClientLib;
    friend class FakeSession;
};

}  // namespace testsupport
