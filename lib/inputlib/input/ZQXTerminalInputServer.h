#pragma once

// The terminal input server: takes remote keyboard and mouse events, queues
// them and injects them on a thread of its own, while the local user keeps
// priority: while a local key is held down, or for 2000 ms after local
// input, remote events are refused with ZQX_E_ACCESSDENIED.

#include "inputlib/ZQXDefs.h"

#include <cstdint>
#include <memory>

class IZQXKbHost;
namespace macos {
class IInputDevices;
}

class CZQXEventArgs {
public:
    explicit CZQXEventArgs(bool wait = false) : m_wait(wait) {}
    virtual ~CZQXEventArgs() = default;
    // The caller blocks until the event is injected.
    bool m_wait;
};

// A key packet (action, key, character, modifier) for the keyboard host.
class CZQXKeyboardEventArgs : public CZQXEventArgs {
public:
    CZQXKeyboardEventArgs(std::uint32_t action, std::uint32_t key, std::uint32_t character, std::uint32_t modifier,
                          bool wait = false)
        : CZQXEventArgs(wait), m_action(action), m_key(key), m_character(character), m_modifier(modifier) {}
    std::uint32_t m_action;
    std::uint32_t m_key;
    std::uint32_t m_character;
    std::uint32_t m_modifier;
};

class CZQXMouseEventArgs : public CZQXEventArgs {
public:
    enum TMouseAction : std::uint32_t { MOVE = 0, BUTTON_DOWN = 1, BUTTON_UP = 2, POSITION = 3, WHEEL = 4 };
    enum TMouseButton : std::uint32_t { NONE = 0, LEFT = 1, RIGHT = 2, MIDDLE = 4 };

    CZQXMouseEventArgs(std::int32_t x, std::int32_t y, TMouseAction action, TMouseButton button, bool wait = false)
        : CZQXEventArgs(wait), m_x(x), m_y(y), m_action(action), m_button(button) {}
    // A wheel event carries its amounts in x (horizontal) and y (vertical).
    std::int32_t m_x;
    std::int32_t m_y;
    TMouseAction m_action;
    TMouseButton m_button;
};

class CZQXSpecialEventArgs : public CZQXEventArgs {
public:
    static constexpr std::uint32_t CTRL_ALT_DEL = 1;
    explicit CZQXSpecialEventArgs(std::uint32_t code) : m_code(code) {}
    std::uint32_t m_code;
};

// Windows-style flags of a queued mouse event.
constexpr std::uint32_t ZQX_MOUSE_MOVE = 0x0001;
constexpr std::uint32_t ZQX_MOUSE_LEFTDOWN = 0x0002;
constexpr std::uint32_t ZQX_MOUSE_LEFTUP = 0x0004;
constexpr std::uint32_t ZQX_MOUSE_RIGHTDOWN = 0x0008;
constexpr std::uint32_t ZQX_MOUSE_RIGHTUP = 0x0010;
constexpr std::uint32_t ZQX_MOUSE_MIDDLEDOWN = 0x0020;
constexpr std::uint32_t ZQX_MOUSE_MIDDLEUP = 0x0040;
constexpr std::uint32_t ZQX_MOUSE_XDOWN = 0x0080;
constexpr std::uint32_t ZQX_MOUSE_XUP = 0x0100;
constexpr std::uint32_t ZQX_MOUSE_WHEEL = 0x0800;
constexpr std::uint32_t ZQX_MOUSE_HWHEEL = 0x1000;
constexpr std::uint32_t ZQX_MOUSE_VIRTUALDESK = 0x4000;
constexpr std::uint32_t ZQX_MOUSE_ABSOLUTE = 0x8000;

// The refusal while the local user has priority.
constexpr ZQXRESULT ZQX_E_LOCALLY_OVERRIDDEN = ZQX_E_ACCESSDENIED;

class IZQXTerminalInputServer {
public:
    virtual ~IZQXTerminalInputServer() = default;

    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // Until the input thread has ended.
    virtual void Wait() = 0;
    virtual void EnableLocalInput(bool enable) = 0;
    virtual void EnableOverrideFunction(bool enable) = 0;
    // ZQX_S_OK when queued; ZQX_E_WRONGSTATE when not started,
    // ZQX_E_NOTFOUND without a keyboard host, ZQX_E_LOCALLY_OVERRIDDEN.
    virtual ZQXRESULT GenerateKeyboardEvent(CZQXKeyboardEventArgs const& args) = 0;
    virtual ZQXRESULT GenerateMouseEvent(CZQXMouseEventArgs const& args) = 0;
    // Ctrl+Alt+Del is known and injects nothing; other codes are refused.
    virtual ZQXRESULT GenerateSpecialEvent(CZQXSpecialEventArgs const& args) = 0;
    virtual void LegacySwapAltCmdKeys(bool swap) = 0;
    virtual void SetRawScancodeMode(bool raw) = 0;
    // Releases the mouse buttons and keys that remote input holds down.
    virtual bool ReleaseAllRemotelyPressedButtons() = 0;

    // The server over the process's input devices and keyboard host; the
    // caller owns it.
    static IZQXTerminalInputServer* CreateInstance();
    // The same over given ones (the host may be null).
    static IZQXTerminalInputServer* CreateInstance(std::unique_ptr<IZQXKbHost> host,
                                                   std::shared_ptr<macos::IInputDevices> devices);
};
