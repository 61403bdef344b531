#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "rc/input/IUserInputApplier.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class IZQXTerminalInputServer;
class CZQXKeyboardEventArgs;

namespace rc {

// Applies the technician's keyboard and mouse input through the in-house
// terminal input server: positions mapped onto the sharing rectangle, the
// keypad typed as digits while its Num Lock is on, pauses counted, and the
// server's refusals while the local user is active reported as concurrent
// control (told true at the first, false after a whole second without one).
class UserInputApplier final : public IUserInputApplier {
public:
    enum class MouseButton : std::uint32_t { Left = 1, Right = 2, Middle = 4 };

    // Any may be null but the server.
    UserInputApplier(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<IZQXTerminalInputServer> server,
                     std::unique_ptr<common::ILogger> logger);
    ~UserInputApplier() override;

    static std::unique_ptr<IUserInputApplier> create(std::unique_ptr<common::ITaskQueue> queue);

    bool init(OSType local, OSType remote) override;
    void deInit() override;
    bool isRunning() const override { return _running; }
    bool isRcPaused() const override { return _paused; }
    void setScreenRect(const common::shapes::Rect& rect) override;
    bool applyCtrlAltDel() override;
    bool applyPasteEvent() override;
    void onDataChannelMessage(const datachannel::ConsoleMessage* message) override;
    void pause() override;
    void resume(bool reset) override;

    bool applyKeyboardKey(std::uint32_t unicodeChar, std::uint32_t transportKeyCode, bool pressDown);
    bool applyNativeKeyHookKey(std::uint32_t action, std::uint32_t key, std::uint32_t character,
                               std::uint32_t modifier);
    bool applyMouseMove(std::int32_t x, std::int32_t y);
    bool applyMouseKey(MouseButton button, bool pressDown, std::int32_t x, std::int32_t y);
    bool applyMouseWheel(std::int32_t step);
    bool ignoreUserInputApplyWhenLocalUserIsActive(bool on);
    bool releaseAllPressedButtons();
    bool switchRemoteOsType(OSType remote);

    // The position on the sharing rectangle of the console's normalised
    // coordinates; nothing for a coordinate that is not a finite number.
    static std::optional<std::pair<std::int32_t, std::int32_t>> mapPosition(const common::shapes::Rect& rect,
                                                                            float x, float y);
    static const char* mouseButtonToString(MouseButton button);

private:
    bool active() const { return _initialized && _running && !_paused; }
    bool generateKeyboardEvent(const CZQXKeyboardEventArgs& args);
    // The server's answer to a mouse event: success, or a refusal while the
    // local user is active that counts as one.
    bool acceptedMouse(std::uint32_t result);
    void processMouseEvent(const void* payload);
    void processCharacterEvent(const void* payload);
    void agentAndCustomerConcurrentControllingAction();

    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<IZQXTerminalInputServer> _server;
    std::unique_ptr<common::ILogger> _logger;
    std::atomic<bool> _initialized{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _paused{false};
    std::atomic<std::int32_t> _pauseCount{0};
    std::atomic<std::int32_t> _lastMouseX{0};
    std::atomic<std::int32_t> _lastMouseY{0};
    std::atomic<OSType> _localOsType{OSType::Undetermined};
    std::atomic<OSType> _remoteOsType{OSType::Undetermined};
    mutable std::mutex _rectMutex;
    common::shapes::Rect _screenRect;
    std::atomic<bool> _ignoreWhenLocalUserActive{false};
    std::atomic<bool> _numLockOn{true};
    std::atomic<bool> _concurrentControlSeen{false};
    std::atomic<bool> _concurrentControlActive{false};
};

}  // namespace rc
