#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The maker's media library: it carries the screen video and the data channel
// between the program and the technician's console, and calls the program
// back through its listener interfaces. The program loads it as a library of
// its own (libzqxmediaclient.so) and owns nothing of it but what it creates.
namespace zqxmedialib {

// Failures the library reports to its listeners.
enum class ErrorCode : std::uint8_t {
    NoError = 0,
    InvalidArgument = 1,
    NotInitialized = 2,
    NetworkError = 3,
    ProxyError = 4,
    MediaError = 5,
    SignallingError = 6,
    Timeout = 7,
    // The connection to the console could not be made or was lost.
    ConnectionFailed = 8,
    InternalError = 9,
};

// How well the console receives the call.
enum class CallQuality : std::uint8_t {
    Unknown = 0,
    Good = 1,
    Medium = 2,
    Poor = 3,
    Lost = 4,
};

enum class UserExperienceEventType : std::uint8_t {
    VideoFrozen = 0,
    LowBandwidth = 1,
    HighLatency = 2,
};

enum class ProxyType : std::uint32_t {
    Http = 0,
    Socks5 = 1,
};

// What the library is created for.
struct LibFeatures {
    std::uint32_t features = 0;
};

struct AudioOptions {
    bool recordingEnabled = false;
    bool playoutEnabled = false;
    float recordingVolume = 1.0f;
    float playoutVolume = 1.0f;
};

// The session's options, given by address to CreateMediaSession.
struct MediaSessionOptions {
    std::uint8_t videoEnabled = 0;
    // The size of the area the video shows, in points.
    std::uint32_t captureWidth = 0;
    std::uint32_t captureHeight = 0;
    std::uint32_t audioDeviceIndex = 0;
    std::uint8_t audioEnabled = 0;
    std::uint8_t dataChannelEnabled = 0;
    std::uint8_t recordingEnabled = 0;
    std::uint8_t screenContent = 0;
    std::uint8_t adaptiveBitrate = 0;
    std::uint8_t hardwareEncoding = 0;
    // Seconds between two statistics reports to the signalling side.
    std::uint32_t reportIntervalSeconds = 0;
    std::uint8_t frameDropping = 0;
    std::uint32_t maxFrameRate = 0;
    // How long the connection may take to come up before it has failed.
    std::uint32_t connectTimeoutMs = 0;
};

// The proxy through which the library reaches the media servers.
class ProxyInfo {
public:
    ProxyInfo();
    ProxyInfo(const char* host, std::size_t hostLength, std::uint16_t port, const char* user,
              std::size_t userLength, const char* password, std::size_t passwordLength,
              ProxyType type = ProxyType::Http);
    ProxyInfo(const ProxyInfo& other);
    ProxyInfo& operator=(const ProxyInfo& other);
    ~ProxyInfo();

    // A host and a port are given.
    bool IsComplete() const;

    const std::string& Host() const { return _host; }
    std::uint16_t Port() const { return _port; }
    const std::string& User() const { return _user; }
    const std::string& Password() const { return _password; }
    ProxyType Type() const { return _type; }

private:
    std::string _host;
    std::uint16_t _port = 0;
    std::string _user;
    std::string _password;
    ProxyType _type = ProxyType::Http;
};

}  // namespace zqxmedialib
