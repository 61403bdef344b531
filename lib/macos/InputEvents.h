#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace macos {

// The CoreGraphics event types the input injection posts and watches.
enum CGEventType : std::uint32_t {
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventScrollWheel = 22,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
};

constexpr std::uint64_t eventMaskBit(CGEventType type) { return std::uint64_t{1} << type; }
constexpr bool isMouseEventType(std::uint32_t type) {
    return (type >= kCGEventLeftMouseDown && type <= kCGEventRightMouseDragged) ||
           (type >= kCGEventOtherMouseDown && type <= kCGEventOtherMouseDragged);
}

// Where an event is posted (CGEventTapLocation).
enum class EventTapLocation { Hid, Session };

// Carbon modifier bits (EventModifiers) and CoreGraphics event flags.
inline constexpr std::uint32_t cmdKey = 0x0100;
inline constexpr std::uint32_t shiftKey = 0x0200;
inline constexpr std::uint32_t alphaLock = 0x0400;
inline constexpr std::uint32_t optionKey = 0x0800;
inline constexpr std::uint32_t controlKey = 0x1000;
inline constexpr std::uint32_t rightShiftKey = 0x2000;
inline constexpr std::uint32_t rightOptionKey = 0x4000;
inline constexpr std::uint32_t rightControlKey = 0x8000;
constexpr std::uint64_t kCGEventFlagMaskAlphaShift = 0x00010000;

// A point in the global display space: origin at the top left of the main
// display, y growing downwards, as CoreGraphics events count.
struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint& other) const { return x == other.x && y == other.y; }
};

// One CoreGraphics event with the fields the injection sets: a mouse event
// (position, button number 0 to 4, click state, event number), a scroll
// event (lines on two wheels) or a key event (Mac key code, flags, the
// Unicode string in UTF-16). `sourceUserData` is the field that marks the
// events the system injects itself.
struct InputEvent {
    std::uint32_t type = kCGEventMouseMoved;
    CGPoint location;
    std::uint32_t button = 0;
    std::int64_t clickState = 0;
    std::int64_t eventNumber = 0;
    std::int64_t sourceUserData = 0;
    std::int32_t scrollVertical = 0;
    std::int32_t scrollHorizontal = 0;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::u16string unicode;
};

// A listen-only event tap (CGEventTapCreate with its run-loop source): its
// callback sees the events of its mask on the thread that runs it.
class IEventTap {
public:
    virtual ~IEventTap() = default;
    // Runs the tap for up to that many milliseconds, calling the callback for
    // each event on this thread; returns earlier after wake(). False once the
    // tap can deliver nothing more.
    virtual bool run(std::uint32_t milliseconds) = 0;
    // Lets a run in progress return (any thread).
    virtual void wake() = 0;
};

// The watch of the local keyboards (the HID manager matching keyboards):
// the callback gets every key value, down or not, on the watch's thread.
class ILocalKeyboardWatch {
public:
    virtual ~ILocalKeyboardWatch() = default;
};

// IOKit's HID system as far as Caps Lock needs it: the parameter connection
// (IOServiceOpen of the first "IOHIDSystem" service with type 1) and the
// modifier lock state read and set through it.
class IHidConnection {
public:
    virtual ~IHidConnection() = default;
    // IOHIDGetModifierLockState of Caps Lock; empty when the call fails.
    virtual std::optional<bool> capsLockState() const = 0;
    // IOHIDSetModifierLockState of Caps Lock; false when the call fails.
    virtual bool setCapsLockState(bool on) = 0;
};

// The steps of opening the HID system, in order: the main port, the
// services matching "IOHIDSystem", iterating them, the first of them, and
// IOServiceOpen.
enum class HidOpenStep { MainPort, MatchServices, IterateServices, FindService, OpenService };

// The connection, or the step that failed with the error it gave.
struct HidOpenResult {
    std::unique_ptr<IHidConnection> connection;
    HidOpenStep failedStep = HidOpenStep::OpenService;
    int error = 0;
};

// What input injection needs of the window server: posting events, a
// listen-only tap, the cursor as NSEvent's mouseLocation reports it, and the
// local keyboards.
class IInputDevices {
public:
    using TapCallback = std::function<void(const InputEvent&)>;
    using KeyValueCallback = std::function<void(bool down)>;

    virtual ~IInputDevices() = default;

    // CGEventPost.
    virtual void post(const InputEvent& event, EventTapLocation location) = 0;
    // Null when the tap is not permitted.
    virtual std::unique_ptr<IEventTap> createListenOnlyTap(std::uint64_t mask, TapCallback callback) = 0;
    // NSEvent's mouseLocation: origin at the bottom left of the main display,
    // y growing upwards.
    virtual CGPoint mouseLocation() const = 0;
    // The height of the main display, which turns one origin into the other.
    virtual double mainDisplayHeight() const = 0;
    // Null when no keyboard watch can be opened.
    virtual std::unique_ptr<ILocalKeyboardWatch> watchLocalKeyboard(KeyValueCallback callback) = 0;
    // Carbon's GetCurrentKeyModifiers: the modifier keys held down and the
    // Caps Lock state, as Carbon modifier bits (below).
    virtual std::uint32_t currentKeyModifiers() const = 0;
    // Opens the HID system's parameter connection (once per process).
    virtual HidOpenResult openHidSystem() = 0;
    // CGPostKeyboardEvent, the old posting call: the key code and its
    // direction, no flags and no tag; false when the call fails.
    virtual bool postKeyboardEvent(std::uint16_t keyCode, bool down) = 0;
};

// The process's input devices: a recording set of its own (a 1920 x 1080
// main display) unless another was put in place (null restores it).
std::shared_ptr<IInputDevices> inputDevices();
void useInputDevices(std::shared_ptr<IInputDevices> devices);

}  // namespace macos
