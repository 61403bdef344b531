// The picture's whole road: a changing 1080p screen of a virtual X display
// (Xvfb, started here, painted by a thread of its own) read with XShm by the
// screen capturer, composed by its mixer, handed to the media library
// stand-in, which checks, compresses and sends each frame with its pixels
// over a loopback web socket to a console that counts what arrives. Printed:
// the frames per second that reach the console beside the rate of the XShm
// read alone on the same display in the same run, and the time from the
// offer after the pickup to the first whole frame at the console. The goals:
// at least 0.7 of the capture-only rate, and the first frame within 1 s.
#include "Painter.h"
#include "benchsupport/Xvfb.h"
#include "common/logging/ILogger.h"
#include "common/medialib/MediaLibCreator.h"
#include "macos/DisplayStream.h"
#include "macos/XDisplay.h"
#include "rc/capture/ScreenCapturer.h"
#include "rc/media/IMediaSessionMessageHandler.h"
#include "rc/media/MediaSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

constexpr std::size_t kWidth = 1920;
constexpr std::size_t kHeight = 1080;
constexpr auto kMeasure = std::chrono::seconds(5);
// As fast as the road takes them: the streams' pacing out of the way.
constexpr unsigned long kUnpacedFramesPerSecond = 1000;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The technician's console: takes the library's call on a loopback web
// socket, declares it connected at the hello, asks for the pixels (or not,
// as the bench says) and counts the frames' headers and the pixels that
// arrived.
class Console {
public:
    Console() : _acceptor(_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        _thread = std::thread([this] { serve(); });
    }
    ~Console() {
        boost::system::error_code ignored;
        _acceptor.close(ignored);
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    unsigned short port() const { return _acceptor.local_endpoint().port(); }
    // Asked of the library at the next message that arrives.
    void wantPixels(bool wanted) { _pixelsWanted = wanted; }
    std::uint64_t headers() const { return _headers; }
    std::uint64_t frames() const { return _frames; }
    std::uint64_t bytes() const { return _bytes; }
    std::optional<Clock::time_point> firstFrame() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _first;
    }

private:
    void serve() {
        boost::system::error_code error;
        tcp::socket socket(_io);
        _acceptor.accept(socket, error);
        if (error) {
            return;
        }
        websocket::stream<tcp::socket> stream(std::move(socket));
        stream.accept(error);
        boost::beast::flat_buffer buffer;
        bool connected = false;
        bool pixels = false;
        while (!error) {
            stream.read(buffer, error);
            if (error) {
                break;
            }
            if (stream.got_binary()) {
                _bytes += buffer.size();
                if (_frames++ == 0) {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _first = Clock::now();
                }
            } else {
                const std::string text = boost::beast::buffers_to_string(buffer.data());
                if (text.find("\"kind\":\"hello\"") != std::string::npos) {
                    stream.text(true);
                    stream.write(boost::asio::buffer(std::string(R"({"kind":"state","state":"connected"})")), error);
                    connected = true;
                } else if (text.find("\"kind\":\"frame\"") != std::string::npos) {
                    ++_headers;
                }
            }
            buffer.consume(buffer.size());
            if (connected && !error && pixels != _pixelsWanted) {
                pixels = _pixelsWanted;
                stream.text(true);
                stream.write(boost::asio::buffer(std::string(pixels ? R"({"kind":"pixels","enabled":true})"
                                                                    : R"({"kind":"pixels","enabled":false})")),
                             error);
            }
        }
    }

    boost::asio::io_context _io;
    tcp::acceptor _acceptor;
    std::thread _thread;
    std::atomic<bool> _pixelsWanted{true};
    std::atomic<std::uint64_t> _headers{0};
    std::atomic<std::uint64_t> _frames{0};
    std::atomic<std::uint64_t> _bytes{0};
    mutable std::mutex _mutex;
    std::optional<Clock::time_point> _first;
};

// The media session's events are not needed here: the session starts its
// local stream by itself once connected.
class NoHandler final : public rc::IMediaSessionMessageHandler {
public:
    void onConnected() override {}
    void onMediaMessage(const char* /*message*/) override {}
    void onDataChannelMessage(const char* /*message*/) override {}
    void onMediaSessionConnectionFailed(const zqxmedialib::ErrorCode& /*code*/, const char* message) override {
        std::printf("the media session failed: %s\n", message != nullptr ? message : "");
    }
    void onMediaSessionDisconnected() const override {}
    void onMediaSessionClosed() const override {}
    void onCallQualityChanged(zqxmedialib::CallQuality /*quality*/) override {}
};

double captureOnlyRate(const macos::XDisplay& display) {
    const auto& monitor = display.configuration.displays.front();
    macos::Surface surface(static_cast<std::size_t>(monitor.bounds.width),
                           static_cast<std::size_t>(monitor.bounds.height),
                           static_cast<std::size_t>(monitor.bounds.width) * 4);
    std::uint64_t frames = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kMeasure) {
        display.source->capture(monitor.id, frames, surface);
        ++frames;
    }
    return static_cast<double>(frames) / seconds(Clock::now() - start);
}

struct PathFigures {
    double framesPerSecond = 0;
    double headersPerSecond = 0;
    double firstFrameSeconds = -1;
    double megabytesPerFrame = 0;
};

PathFigures wholePath() {
    PathFigures figures;
    rc::ScreenCapturer capturer(false, kUnpacedFramesPerSecond, common::ILogger::create("ScreenCapturer"));
    if (capturer.init() != rc::IScreenCapturer::ResultCode::Success) {
        std::printf("the capturer could not be made\n");
        return figures;
    }
    Console console;
    zqxmedialib::IMediaClientLib* library = common::MediaLibCreator::createMediaClientLib(zqxmedialib::LibFeatures{1});
    NoHandler handler;
    {
        rc::MediaSession session({}, common::ILogger::create("MediaSession"));
        session.setDelegate(&handler);
        zqxmedialib::MediaSessionOptions options;
        options.videoEnabled = 1;
        options.captureWidth = kWidth;
        options.captureHeight = kHeight;
        options.dataChannelEnabled = 1;
        options.maxFrameRate = 60;
        options.connectTimeoutMs = 20000;
        session.setMediaLibrarySession(library->CreateMediaSession(&session, &options, zqxmedialib::AudioOptions(),
                                                                   zqxmedialib::ProxyInfo(), "rc_path_bench",
                                                                   nullptr));
        session.setFrameProvider(&capturer);

        // The technician picks the session up: her console's offer arrives.
        const auto pickup = Clock::now();
        session.pushMediaServerMessage(R"({"type":"offer","data":"a=endpoint:ws://127.0.0.1:)" +
                                       std::to_string(console.port()) + R"(/media\r\na=ice-ufrag:bench\r\n"})");
        while (!console.firstFrame() && Clock::now() - pickup < std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (const auto first = console.firstFrame()) {
            figures.firstFrameSeconds = seconds(*first - pickup);
            const std::uint64_t framesBefore = console.frames();
            const std::uint64_t bytesBefore = console.bytes();
            const auto start = Clock::now();
            std::this_thread::sleep_for(kMeasure);
            const std::uint64_t frames = console.frames() - framesBefore;
            figures.framesPerSecond = static_cast<double>(frames) / seconds(Clock::now() - start);
            figures.megabytesPerFrame =
                frames == 0 ? 0 : static_cast<double>(console.bytes() - bytesBefore) / static_cast<double>(frames) / 1e6;

            // The same road with the frames' headers only: the library
            // neither compresses nor sends the pixels.
            console.wantPixels(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const std::uint64_t headersBefore = console.headers();
            const auto headersStart = Clock::now();
            std::this_thread::sleep_for(kMeasure);
            figures.headersPerSecond =
                static_cast<double>(console.headers() - headersBefore) / seconds(Clock::now() - headersStart);
        }
        session.setFrameProvider(nullptr);
    }
    library->Release();
    return figures;
}

}  // namespace

int main() {
    benchsupport::Xvfb xvfb(kWidth, kHeight);
    std::string problem;
    const auto display = xvfb.name().empty() ? std::nullopt : macos::openXDisplay(xvfb.name(), &problem);
    if (!display) {
        std::printf("no virtual X display (%s)\n", xvfb.name().empty() ? "Xvfb did not start" : problem.c_str());
        return 1;
    }
    Painter painter(xvfb.name());
    macos::useXDisplay(*display);
    const double captureOnly = captureOnlyRate(*display);
    const PathFigures path = wholePath();
    std::printf("a changing %zux%zu screen through capture, mixer, media library and console over loopback: "
                "%6.1f frames/s (%.2f MB of pixels each)   (the XShm read alone: %6.1f frames/s; "
                "the road keeps %.2f of it, goal 0.7)\n",
                kWidth, kHeight, path.framesPerSecond, path.megabytesPerFrame, captureOnly,
                captureOnly > 0 ? path.framesPerSecond / captureOnly : 0.0);
    std::printf("the same road with the frames' headers only (no pixels compressed or sent): %6.1f frames/s\n",
                path.headersPerSecond);
    std::printf("from the offer after the pickup to the first frame at the console: %7.1f ms   (goal: within 1000 ms)\n",
                path.firstFrameSeconds * 1000.0);
    macos::setFrameSource(nullptr);
    return 0;
}
