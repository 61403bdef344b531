#pragma once

// The platform part of the terminal input server: posts its queued mouse
// events as CoreGraphics events (buttons, drags, click counts, scrolling),
// each marked with the injection tag, and watches the local mouse through a
// listen-only event tap on a thread of its own and the local keyboards.

#include "inputlib/ZQXSync.h"
#include "inputlib/ZQXThread.h"
#include "inputlib/input/ZQXInputEventListener.h"
#include "inputlib/input/ZQXLocalMovement.h"

#include <atomic>
#include <cstdint>
#include <memory>

class IZQXTerminalInputServer;
namespace macos {
class IInputDevices;
class IEventTap;
struct InputEvent;
}  // namespace macos

// The cursor as NSEvent's mouseLocation reports it (bottom-left origin).
class CZQXMousePositionImpl {
public:
    static void GetCurrentMousePosition(macos::IInputDevices& devices, double* x, double* y);
};

class CZQXTerminalInputServerImpl {
public:
    // Starts the event processor thread and switches the owner's Alt/Cmd
    // swap on.
    CZQXTerminalInputServerImpl(IZQXTerminalInputServer& owner, std::shared_ptr<macos::IInputDevices> devices);
    virtual ~CZQXTerminalInputServerImpl();
    CZQXTerminalInputServerImpl(const CZQXTerminalInputServerImpl&) = delete;
    CZQXTerminalInputServerImpl& operator=(const CZQXTerminalInputServerImpl&) = delete;

    // One queued mouse event of the server (its input thread only).
    void mouse_event(std::uint32_t flags, std::int32_t x, std::int32_t y, std::uint32_t extraData, std::int64_t tag);

    void EnableLocalInput(bool enable) { m_localInput = enable; }
    bool IsLocalKeyHeldDown() const { return m_keyboard.IsLocalKeyHeldDown(); }
    // The last local mouse input, or the last local key change when later;
    // 0 while there was none.
    std::uint64_t GetLastLocalInputTime() const;
    // The cursor in the events' space (top-left origin), each coordinate
    // truncated toward zero.
    CZQXPoint GetMousePos() const;

    std::size_t ExpectedPositionCount() const { return m_movement.ExpectedPositionCount(); }

private:
    static constexpr int kButtons = 5;

    static void EventProcessorProc(void* self);
    void RunEventProcessor();
    void OnTappedEvent(const macos::InputEvent& event);
    void PostButtons(double newX, double newY);

    std::shared_ptr<macos::IInputDevices> m_devices;
    CZQXInputEventListenerImpl m_keyboard;
    // Touched by the input thread only.
    bool m_buttons[kButtons] = {};
    bool m_previousButtons[kButtons] = {};
    std::atomic<bool> m_localInput{false};
    double m_lastX = 0;
    double m_lastY = 0;
    std::int32_t m_clickCounts[kButtons] = {};
    std::int32_t m_eventNumber = 0x7000;
    std::uint64_t m_lastClickTimes[kButtons];
    // Where each button was last pressed: the double-click distance counts
    // from there, not from the move the server sends before every press.
    bool m_clicked[kButtons] = {};
    double m_clickX[kButtons] = {};
    double m_clickY[kButtons] = {};
    const std::uint32_t m_doubleClickInterval = 500;
    CZQXLocalMovement m_movement;
    std::atomic<bool> m_stop{false};
    CZQXCriticalSection m_tapLock;
    macos::IEventTap* m_tap = nullptr;
    CZQXThread m_thread;
};
