#pragma once

#include "zqxmedialib/MediaSession.h"
#include "zqxmedialib/MediaTypes.h"

namespace zqxmedialib {

// Library-wide events, implemented by the program; called on the library's
// own thread, never after the listener was reset.
class IMediaClientLibListener {
public:
    virtual void OnDevicesChanged(bool audioDevices, bool videoDevices) = 0;
    virtual void OnLibError(ErrorCode code, const char* message) = 0;

protected:
    virtual ~IMediaClientLibListener() = default;
};

// The library's log lines, as plain texts.
class ILoggerListener {
public:
    virtual void OnError(const char* message) = 0;
    virtual void OnDebug(const char* message) = 0;
    virtual void OnInfo(const char* message) = 0;
    virtual void OnWarn(const char* message) = 0;

protected:
    virtual ~ILoggerListener() = default;
};

// The library object. Reset both listeners before Release; release every
// session made by it before the library itself.
class IMediaClientLib {
public:
    static IMediaClientLib* CreateMediaClientLib(const LibFeatures& features);

    virtual void Release() = 0;

    virtual void SetLibListener(IMediaClientLibListener* listener) = 0;
    virtual void ConfigureLibrary(int configuration) = 0;
    virtual void SetLoggerListener(ILoggerListener* listener) = 0;

    // A new session, or null when the options cannot carry one (no video
    // area, no data channel).
    virtual IMediaSession* CreateMediaSession(INetwork* network, const MediaSessionOptions* options,
                                              const AudioOptions& audioOptions, const ProxyInfo& proxy,
                                              const char* applicationName, const void* reserved) = 0;

protected:
    virtual ~IMediaClientLib() = default;
};

}  // namespace zqxmedialib
