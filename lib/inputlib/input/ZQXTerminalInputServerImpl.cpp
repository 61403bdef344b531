/*
 * Turns flag-based mouse requests into macOS events and watches for movement that did not come
 * from them. mouse_event updates the wanted button states and the target position, and PostButtons
 * compares them with the previously posted ones to pick down, up, dragged or moved events. A
 * separate thread runs a listen-only tap and hands events without the injection tag to m_movement,
 * which also learns the targets of injected moves. The button, click and position state is used
 * without a lock here, so calls to mouse_event must not overlap.
 */
#include "inputlib/input/ZQXTerminalInputServerImpl.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXRuntime.h"
#include "inputlib/input/ZQXInjectionTag.h"
#include "inputlib/input/ZQXTerminalInputServer.h"
#include "macos/InputEvents.h"

#include <cmath>
#include <limits>

namespace {

constexpr char kFacility[] = "ScrSrv";
constexpr char kComponent[] = "TISSrvImpl";
constexpr std::uint32_t kTapRunMs = 1000;
constexpr std::uint32_t kThreadEndMs = 10000;
constexpr std::int32_t kClickDistance = 4;

// Mouse moved and the three dragged types.
constexpr std::uint64_t kTapMask = macos::eventMaskBit(macos::kCGEventMouseMoved) |
                                   macos::eventMaskBit(macos::kCGEventLeftMouseDragged) |
                                   macos::eventMaskBit(macos::kCGEventRightMouseDragged) |
                                   macos::eventMaskBit(macos::kCGEventOtherMouseDragged);
// The types are bits 5, 6, 7 and 27: the first three give 0xE0, the last 0x08000000.
static_assert(kTapMask == 0x080000E0, "the tap watches moves and drags");

std::uint32_t DownType(int button) {
    return button == 0 ? macos::kCGEventLeftMouseDown
                       : button == 1 ? macos::kCGEventRightMouseDown : macos::kCGEventOtherMouseDown;
}
std::uint32_t UpType(int button) {
    return button == 0 ? macos::kCGEventLeftMouseUp
                       : button == 1 ? macos::kCGEventRightMouseUp : macos::kCGEventOtherMouseUp;
}
std::uint32_t DraggedType(int button) {
    return button == 0 ? macos::kCGEventLeftMouseDragged
                       : button == 1 ? macos::kCGEventRightMouseDragged : macos::kCGEventOtherMouseDragged;
}

// The fraction is cut off, so a distance of 4.9 gives 4 and still lies within kClickDistance; huge
// distances are clamped, because converting them would be undefined.
std::int32_t TruncatedDistance(double x1, double y1, double x2, double y2) {
    const double distance = std::hypot(x2 - x1, y2 - y1);
    return distance >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                 : static_cast<std::int32_t>(distance);
}

std::int32_t Truncated(double value) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here
    // and not in the cast.
    if (!(value > std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void CZQXMousePositionImpl::GetCurrentMousePosition(macos::IInputDevices& devices, double* x, double* y) {
    const macos::CGPoint location = devices.mouseLocation();
    *x = location.x;
    *y = location.y;
}

CZQXTerminalInputServerImpl::CZQXTerminalInputServerImpl(IZQXTerminalInputServer& owner,
                                                         std::shared_ptr<macos::IInputDevices> devices)
    : m_devices(std::move(devices)),
      m_keyboard(*m_devices),
      m_movement(GetMousePos()),
      m_thread("TISEventProcessorThread", &CZQXTerminalInputServerImpl::EventProcessorProc, this) {
    const std::uint64_t now = ZQXTick64();
    for (auto& time : m_lastClickTimes) {
        time = now;
    }
    // Started only after the click times are filled and m_movement holds the current cursor,
    // because tapped events reach m_movement from the new thread at once.
    m_thread.Start(0);
    owner.LegacySwapAltCmdKeys(true);
}

CZQXTerminalInputServerImpl::~CZQXTerminalInputServerImpl() {
    // Set before the wake-up, so that a thread which has not published its tap yet sees it in the
    // loop condition and never starts to run the tap.
    m_stop = true;
    {
        CZQXLock lock(&m_tapLock, true);
        if (m_tap != nullptr) {
            m_tap->wake();
        }
    }
    if (m_thread.Wait(kThreadEndMs) == ZQX_E_TIMEOUT) {
        ZQXLog(ZQXLOG_ERROR, kFacility, kComponent, "Event processor thread wait timed out!");
    }
}

CZQXPoint CZQXTerminalInputServerImpl::GetMousePos() const {
    double x = 0;
    double y = 0;
    CZQXMousePositionImpl::GetCurrentMousePosition(*m_devices, &x, &y);
    // mouseLocation counts from the bottom left, the posted events from the
    // top left: expected positions and stuck-button releases need the
    // events' space.
    return {Truncated(x), Truncated(m_devices->mainDisplayHeight() - y)};
}

std::uint64_t CZQXTerminalInputServerImpl::GetLastLocalInputTime() const {
    const std::uint64_t mouse = m_movement.LastLocalInputTime();
    const std::uint64_t key = m_keyboard.GetLastLocalKeyPressTime();
    // The later of the two ticks wins; a mouse tick of 0, for no counted movement, therefore never
    // hides a key press.
    return mouse > key ? mouse : key;
}

void CZQXTerminalInputServerImpl::EventProcessorProc(void* self) {
    static_cast<CZQXTerminalInputServerImpl*>(self)->RunEventProcessor();
}

void CZQXTerminalInputServerImpl::RunEventProcessor() {
    std::unique_ptr<macos::IEventTap> tap =
        m_devices->createListenOnlyTap(kTapMask, [this](const macos::InputEvent& event) { OnTappedEvent(event); });
    if (!tap) {
        ZQXLog(ZQXLOG_DEBUG, kFacility, kComponent, "CGEventTapCreate returned NULL, the event tap is not permitted!");
        return;
    }
    {
        CZQXLock lock(&m_tapLock, true);
        m_tap = tap.get();
    }
    while (!m_stop) {
        if (!tap->run(kTapRunMs)) {
            m_stop = true;
        }
    }
    // The pointer is cleared and the tap destroyed under one lock, so the destructor finds either
    // a live tap to wake or null.
    CZQXLock lock(&m_tapLock, true);
    m_tap = nullptr;
    tap.reset();
}

void CZQXTerminalInputServerImpl::OnTappedEvent(const macos::InputEvent& event) {
    // PostButtons tags what it posts, so its own moves end here and do not count as local input.
    if (event.sourceUserData == ZQX_INJECTION_TAG) {
        return;
    }
    m_movement.OnUntaggedMovement(GetMousePos());
}

void CZQXTerminalInputServerImpl::mouse_event(std::uint32_t flags, std::int32_t x, std::int32_t y,
                                              std::uint32_t extraData, std::int64_t tag) {
    (void)tag;
    bool changed = false;
    // Without ZQX_MOUSE_ABSOLUTE the x and y are not taken as a position: button changes are
    // posted at the last posted one.
    double newX = m_lastX;
    double newY = m_lastY;
    if ((flags & ZQX_MOUSE_ABSOLUTE) != 0) {
        newX = x;
        newY = y;
        changed = true;
    }
    if ((flags & ZQX_MOUSE_MOVE) != 0) {
        // Noted before PostButtons posts the event, so the tap's thread can already find the
        // position when the movement arrives.
        m_movement.ExpectPosition({x, y});
    }
    struct ButtonBits {
        std::uint32_t down;
        std::uint32_t up;
        int button;
    };
    static constexpr ButtonBits kButtonBits[] = {
        {ZQX_MOUSE_LEFTDOWN, ZQX_MOUSE_LEFTUP, 0},
        {ZQX_MOUSE_RIGHTDOWN, ZQX_MOUSE_RIGHTUP, 1},
        {ZQX_MOUSE_MIDDLEDOWN, ZQX_MOUSE_MIDDLEUP, 2},
    };
    // Up is tested after down, so a call carrying both flags for a button leaves it released.
    for (const auto& bits : kButtonBits) {
        if ((flags & bits.down) != 0) {
            m_buttons[bits.button] = true;
            changed = true;
        }
        if ((flags & bits.up) != 0) {
            m_buttons[bits.button] = false;
            changed = true;
        }
    }
    // The two low bits of extraData choose the buttons: 1 is index 3, 2 is index 4, and 3 changes
    // both.
    for (const std::uint32_t extra : {ZQX_MOUSE_XDOWN, ZQX_MOUSE_XUP}) {
        if ((flags & extra) == 0) {
            continue;
        }
        const bool down = extra == ZQX_MOUSE_XDOWN;
        if ((extraData & 1) != 0) {
            m_buttons[3] = down;
        }
        if ((extraData & 2) != 0) {
            m_buttons[4] = down;
        }
        changed = true;
    }
    // Each wheel unit becomes three scroll units, so y = -2 scrolls by -6. A wheel event's x and y
    // are amounts, so they leave the stored position alone.
    const std::int32_t vertical = (flags & ZQX_MOUSE_WHEEL) != 0 ? 3 * y : 0;
    const std::int32_t horizontal = (flags & ZQX_MOUSE_HWHEEL) != 0 ? 3 * x : 0;
    if (changed) {
        PostButtons(newX, newY);
    }
    if (vertical != 0 || horizontal != 0) {
        macos::InputEvent scroll;
        scroll.type = macos::kCGEventScrollWheel;
        scroll.scrollVertical = vertical;
        scroll.scrollHorizontal = horizontal;
        m_devices->post(scroll, macos::EventTapLocation::Session);
    }
}

void CZQXTerminalInputServerImpl::PostButtons(double newX, double newY) {
    // Measured before the loop, which overwrites m_lastX and m_lastY at its first post; every
    // button must be judged by the same movement.
    const std::int32_t distance = TruncatedDistance(m_lastX, m_lastY, newX, newY);
    bool held = false;
    for (int b = 0; b < kButtons; ++b) {
        // A button counts as held only if it was already down before this call, so a fresh press
        // does not make the movement a drag.
        held = held || (m_buttons[b] && m_previousButtons[b]);
    }
    const bool dragging = held && distance != 0;
    const std::uint64_t now = ZQXTick64();
    for (int b = 0; b < kButtons; ++b) {
        // A button without an earlier click gets the largest distance, so its first press can't
        // count as a double click.
        const std::int32_t clickDistance = m_clicked[b] ? TruncatedDistance(m_clickX[b], m_clickY[b], newX, newY)
                                                        : std::numeric_limits<std::int32_t>::max();
        const bool withinInterval = now - m_lastClickTimes[b] <= m_doubleClickInterval;
        // Runs for each button on every call, not just on presses. A press at 100,100 has count 1;
        // another at 103,102 within the interval is 3 away after truncation and gets 2. If the
        // pointer then moves more than 4 away before the release, the up event carries 1 again.
        if (clickDistance > kClickDistance || !withinInterval) {
            m_clickCounts[b] = 1;
        }
        std::uint32_t type = 0;
        if (m_buttons[b] && !m_previousButtons[b]) {
            type = DownType(b);
            ++m_eventNumber;
            if (clickDistance <= kClickDistance && withinInterval) {
                ++m_clickCounts[b];
            }
            m_lastClickTimes[b] = now;
            m_clicked[b] = true;
            m_clickX[b] = newX;
            m_clickY[b] = newY;
        } else if (m_buttons[b]) {
            // A button held without movement posts nothing. A drag renews the click time but not
            // the click position, so the distance is still measured from the press.
            if (distance != 0) {
                type = DraggedType(b);
                ++m_eventNumber;
                m_lastClickTimes[b] = now;
            }
        } else if (!(dragging && !m_previousButtons[b])) {
            type = m_previousButtons[b] ? UpType(b) : macos::kCGEventMouseMoved;
        }
        if (type == 0) {
            continue;
        }
        macos::InputEvent event;
        event.type = type;
        event.location = {newX, newY};
        event.button = static_cast<std::uint32_t>(b);
        event.sourceUserData = ZQX_INJECTION_TAG;
        event.clickState = m_clickCounts[b];
        event.eventNumber = m_eventNumber;
        m_devices->post(event, macos::EventTapLocation::Hid);
        // The posted state becomes the base for the next call, which is how a press yields one
        // down event and later movement yields drags.
        m_previousButtons[b] = m_buttons[b];
        m_lastX = newX;
        m_lastY = newY;
    }
}
