// The picture's whole road: a changing 1080p screen of a virtual X display
// (Xvfb, started here, painted by a thread of its own) read with XShm by the
// screen capturer, composed by its mixer, handed to the media library
// stand-in, which sends each frame's CRC-32 and the compressed pixels that
// changed over a loopback web socket to a console that lays them over its
// picture and checks it. Printed: the frames per second whose picture
// reaches the console exact, beside the rate of the XShm read alone on the
// same display in the same run (before and after the road), and the time
// from the offer after the pickup to the first whole frame at the console.
// The goals: at least 0.7 of the capture-only rate, and the first frame
// within 1 s.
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
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <zlib.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

constexpr std::size_t kWidth = 1920;
constexpr std::size_t kHeight = 1080;
constexpr auto kMeasure = std::chrono::seconds(5);
// As fast as the road takes them: the streams' pacing out of the way.
constexpr unsigned long kUnpacedFramesPerSecond = 10000;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The technician's console: takes the library's call on a loopback web
// socket, declares it connected at the hello, asks for the pixels (or not,
// as the bench says), lays each frame's changed rectangle over its picture,
// counts the frames whose whole picture then has the frame's CRC-32, and
// acknowledges each frame as it is done with it.
class Console {
public:
    Console() : _acceptor(_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        _thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "BenchConsole");
            serve();
        });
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
    // Frames whose picture arrived exact, and those whose did not.
    std::uint64_t frames() const { return _frames; }
    std::uint64_t wrongFrames() const { return _wrongFrames; }
    std::uint64_t bytes() const { return _bytes; }
    std::optional<Clock::time_point> firstFrame() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _first;
    }

private:
    struct Header {
        std::uint64_t sequence = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        bool pixels = false;
        std::uint32_t x = 0, y = 0, rectWidth = 0, rectHeight = 0;
    };

    static std::uint32_t uintOf(const rapidjson::Value& object, const char* name) {
        const auto found = object.FindMember(name);
        return found != object.MemberEnd() && found->value.IsUint() ? found->value.GetUint() : 0;
    }

    static std::optional<Header> frameHeader(const rapidjson::Document& message) {
        Header header;
        const auto sequence = message.FindMember("sequence");
        if (sequence == message.MemberEnd() || !sequence->value.IsUint64()) {
            return std::nullopt;
        }
        header.sequence = sequence->value.GetUint64();
        header.width = uintOf(message, "width");
        header.height = uintOf(message, "height");
        header.size = uintOf(message, "size");
        header.crc = uintOf(message, "crc");
        const auto pixels = message.FindMember("pixels");
        header.pixels = pixels != message.MemberEnd() && pixels->value.IsBool() && pixels->value.GetBool();
        const auto rect = message.FindMember("rect");
        if (rect != message.MemberEnd() && rect->value.IsObject()) {
            header.x = uintOf(rect->value, "x");
            header.y = uintOf(rect->value, "y");
            header.rectWidth = uintOf(rect->value, "width");
            header.rectHeight = uintOf(rect->value, "height");
        }
        return header;
    }

    // The rectangle's rows laid over the picture; whether the whole picture
    // then is the frame's.
    bool layOver(const Header& header, const std::uint8_t* compressed, std::size_t size) {
        const std::size_t stride = std::size_t{header.width} * 4;
        const std::size_t rowBytes = std::size_t{header.rectWidth} * 4;
        if (header.size != stride * header.height || header.x + header.rectWidth > header.width ||
            header.y + header.rectHeight > header.height) {
            return false;
        }
        _rows.resize(rowBytes * header.rectHeight);
        uLongf inflated = static_cast<uLongf>(_rows.size());
        if (uncompress(_rows.data(), &inflated, compressed, static_cast<uLong>(size)) != Z_OK ||
            inflated != _rows.size()) {
            return false;
        }
        if (_picture.size() != header.size) {
            if (header.rectWidth != header.width || header.rectHeight != header.height) {
                return false;  // a change to a picture we do not hold
            }
            _picture.resize(header.size);
        }
        for (std::uint32_t row = 0; row < header.rectHeight; ++row) {
            std::memcpy(_picture.data() + (header.y + row) * stride + std::size_t{header.x} * 4,
                        _rows.data() + row * rowBytes, rowBytes);
        }
        return pictureCrc() == header.crc;
    }

    // The whole picture's CRC-32, its two halves on two threads: on one,
    // 8 MB of it take as long as the road's slowest stage, and the console
    // would bound what it measures.
    std::uint32_t pictureCrc() const {
        const std::size_t half = _picture.size() / 2;
        const std::size_t rest = _picture.size() - half;
        auto second = std::async(std::launch::async, [this, half, rest] {
            return crc32(0L, _picture.data() + half, static_cast<uInt>(rest));
        });
        const uLong first = crc32(0L, _picture.data(), static_cast<uInt>(half));
        return static_cast<std::uint32_t>(crc32_combine(first, second.get(), static_cast<z_off_t>(rest)));
    }

    void send(websocket::stream<tcp::socket>& stream, const std::string& text, boost::system::error_code& error) {
        stream.text(true);
        stream.write(boost::asio::buffer(text), error);
    }

    void serve() {
        boost::system::error_code error;
        tcp::socket socket(_io);
        _acceptor.accept(socket, error);
        if (error) {
            return;
        }
        socket.set_option(tcp::no_delay(true), error);
        websocket::stream<tcp::socket> stream(std::move(socket));
        stream.accept(error);
        boost::beast::flat_buffer buffer;
        bool connected = false;
        bool pixels = false;
        std::optional<Header> awaited;  // a header whose pixels come next
        while (!error) {
            stream.read(buffer, error);
            if (error) {
                break;
            }
            std::optional<std::uint64_t> done;
            if (stream.got_binary()) {
                if (awaited) {
                    const auto data = buffer.data();
                    _bytes += data.size();
                    if (layOver(*awaited, static_cast<const std::uint8_t*>(data.data()), data.size())) {
                        if (_frames++ == 0) {
                            std::lock_guard<std::mutex> lock(_mutex);
                            _first = Clock::now();
                        }
                    } else {
                        ++_wrongFrames;
                    }
                    done = awaited->sequence;
                    awaited.reset();
                }
            } else {
                const std::string text = boost::beast::buffers_to_string(buffer.data());
                rapidjson::Document message;
                message.Parse(text.c_str(), text.size());
                const auto* kind = message.IsObject() ? rapidjson::Pointer("/kind").Get(message) : nullptr;
                if (kind != nullptr && kind->IsString()) {
                    const std::string name = kind->GetString();
                    if (name == "hello") {
                        send(stream, R"({"kind":"state","state":"connected"})", error);
                        connected = true;
                    } else if (name == "frame") {
                        awaited = frameHeader(message);
                        if (awaited && !awaited->pixels) {
                            ++_headers;
                            done = awaited->sequence;
                            awaited.reset();
                        }
                    }
                }
            }
            buffer.consume(buffer.size());
            if (done && !error) {
                send(stream, R"({"kind":"received","sequence":)" + std::to_string(*done) + "}", error);
            }
            if (connected && !error && pixels != _pixelsWanted) {
                pixels = _pixelsWanted;
                send(stream, pixels ? R"({"kind":"pixels","enabled":true})" : R"({"kind":"pixels","enabled":false})",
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
    std::atomic<std::uint64_t> _wrongFrames{0};
    std::atomic<std::uint64_t> _bytes{0};
    std::vector<std::uint8_t> _picture;  // on the console's thread
    std::vector<std::uint8_t> _rows;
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

double captureOnlyRate(const macos::XDisplay& display, Clock::duration measure = kMeasure) {
    const auto& monitor = display.configuration.displays.front();
    macos::Surface surface(static_cast<std::size_t>(monitor.bounds.width),
                           static_cast<std::size_t>(monitor.bounds.height),
                           static_cast<std::size_t>(monitor.bounds.width) * 4);
    std::uint64_t frames = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < measure) {
        display.source->capture(monitor.id, frames, surface);
        ++frames;
    }
    return static_cast<double>(frames) / seconds(Clock::now() - start);
}

// The road's stages by the names of their threads, and what each does to a
// frame.
struct Stage {
    const char* thread;
    const char* work;
};
const Stage kStages[] = {
    {"DisplayStream", "the display stream's XShm read, the same as the reference's"},
    {"kelvoro.quillon",
     "the capture queue, which copies each whole frame three times, as the mixer is built: into the "
     "display's latest picture, which the mixer keeps, into the composed picture, whose bytes no display "
     "writes keep their values, and into the media library's frame, which must outlive the mixer's buffer"},
    {"ZqxMediaVideo", "the media library's comparison of each whole frame with the one before"},
    {"ZqxMediaIo", "the media library's web socket"},
    {"BenchConsole", "the console's check of each whole picture"},
};

// Per thread name, the nanoseconds this process's threads of that name have
// been on a CPU or waiting for one: what each stage asked of the machine.
std::map<std::string, std::uint64_t> threadDemand() {
    std::map<std::string, std::uint64_t> demand;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        std::string name;
        std::uint64_t onCpu = 0;
        std::uint64_t waiting = 0;
        if (std::getline(comm, name) && schedstat >> onCpu >> waiting) {
            demand[name] += onCpu + waiting;
        }
    }
    return demand;
}

struct PathFigures {
    double framesPerSecond = 0;
    // Per stage, the share of the measured time its threads were on a CPU
    // or waiting for one.
    std::map<std::string, double> stageDemand;
    double headersPerSecond = 0;
    double firstFrameSeconds = -1;
    double megabytesPerFrame = 0;
    std::uint64_t wrongFrames = 0;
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
            const auto demandBefore = threadDemand();
            const auto start = Clock::now();
            std::this_thread::sleep_for(kMeasure);
            const std::uint64_t frames = console.frames() - framesBefore;
            const double measured = seconds(Clock::now() - start);
            figures.framesPerSecond = static_cast<double>(frames) / measured;
            auto demandAfter = threadDemand();
            for (const auto& stage : kStages) {
                const auto before = demandBefore.find(stage.thread);
                const std::uint64_t from = before != demandBefore.end() ? before->second : 0;
                const std::uint64_t to = demandAfter[stage.thread];
                figures.stageDemand[stage.thread] = to > from ? static_cast<double>(to - from) / 1e9 / measured : 0;
            }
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
            figures.wrongFrames = console.wrongFrames();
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
    // The reference on both sides of the road, as the machine's load may
    // change meanwhile. The first seconds of a new X server read at half
    // the rate or less: a reference taken then would flatter the road.
    captureOnlyRate(*display, std::chrono::seconds(2));
    const double captureBefore = captureOnlyRate(*display);
    const PathFigures path = wholePath();
    const double captureAfter = captureOnlyRate(*display);
    const double captureOnly = (captureBefore + captureAfter) / 2;
    std::printf("a changing %zux%zu screen through capture, mixer, media library and console over loopback: "
                "%6.1f frames/s exact at the console (%.3f MB of pixels each, %llu wrong)   (the XShm read alone: "
                "%6.1f frames/s, %.1f before the road and %.1f after; the road keeps %.2f of it, goal 0.7)\n",
                kWidth, kHeight, path.framesPerSecond, path.megabytesPerFrame,
                static_cast<unsigned long long>(path.wrongFrames), captureOnly, captureBefore, captureAfter,
                captureOnly > 0 ? path.framesPerSecond / captureOnly : 0.0);
    // What bounds the road: the stage that asked most of the machine, as
    // each stage works on the frame before the next stage's.
    const Stage* busiest = nullptr;
    std::string others;
    for (const auto& stage : kStages) {
        const auto found = path.stageDemand.find(stage.thread);
        const double share = found != path.stageDemand.end() ? found->second : 0;
        if (busiest == nullptr || share > path.stageDemand.at(busiest->thread)) {
            busiest = &stage;
        }
    }
    for (const auto& stage : kStages) {
        if (&stage != busiest && path.stageDemand.count(stage.thread) != 0) {
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %.0f%%", others.empty() ? "" : ", ", stage.thread,
                          path.stageDemand.at(stage.thread) * 100);
            others += part;
        }
    }
    if (busiest != nullptr && path.stageDemand.count(busiest->thread) != 0) {
        std::printf("what bounds it: %s (thread \"%s\", on a CPU or waiting for one %.0f%% of the time; %s)\n",
                    busiest->work, busiest->thread, path.stageDemand.at(busiest->thread) * 100, others.c_str());
    }
    std::printf("the same road with the frames' headers only (no pixels compressed or sent): %6.1f frames/s\n",
                path.headersPerSecond);
    std::printf("from the offer after the pickup to the first frame at the console: %7.1f ms   (goal: within 1000 ms)\n",
                path.firstFrameSeconds * 1000.0);
    macos::setFrameSource(nullptr);
    return 0;
}
