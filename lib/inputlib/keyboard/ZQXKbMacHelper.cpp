/*
 * Reads and toggles Caps Lock through an HID connection and posts other keys as HID events. The
 * public functions work under g_mutex on one HiddenPart, which the first call builds, and the
 * helpers here rely on that lock being held already. The devices are held only weakly between
 * calls: once they are gone, Caps Lock falls back to the cached state and other keys are dropped.
 */
#include "inputlib/keyboard/ZQXKbMacHelper.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"
#include "macos/InputEvents.h"
#include "macos/SystemVersion.h"

#include <memory>
#include <mutex>

namespace {

constexpr char kCategory[] = "CZQXKeyboard";
constexpr char kFacility[] = "MacHelper";
constexpr std::uint16_t kCapsLockKey = 57;
constexpr std::uint16_t kCommandKey = 55;

struct HiddenPart {
    // Weak: the devices go with the input library's owner; a connection whose
    // devices are gone counts as closed.
    std::weak_ptr<macos::IInputDevices> devices;
    std::unique_ptr<macos::IHidConnection> connection;
    // The last state read or set; it is the answer when the connection cannot give one.
    bool capsLock = false;
    bool open = false;
};

// Not recursive, so code running under it must use CapsLockLocked and not IsCapsLockOn.
std::mutex g_mutex;
HiddenPart* g_part = nullptr;

void WarnOpenFailure(const macos::HidOpenResult& result) {
    switch (result.failedStep) {
    case macos::HidOpenStep::MainPort:
        ZQXLog(ZQXLOG_WARNING, kCategory, kFacility, "Can't determine setup MachPort: %d.", result.error);
        break;
    case macos::HidOpenStep::MatchServices:
        ZQXLog(ZQXLOG_WARNING, kCategory, kFacility, "Can't match service: %d.", result.error);
        break;
    case macos::HidOpenStep::IterateServices:
        ZQXLog(ZQXLOG_WARNING, kCategory, kFacility, "Can't iterate through services.");
        break;
    case macos::HidOpenStep::FindService:
        ZQXLog(ZQXLOG_WARNING, kCategory, kFacility, "Can't find the appropriate service.");
        break;
    case macos::HidOpenStep::OpenService:
        ZQXLog(ZQXLOG_WARNING, kCategory, kFacility, "Can't open service: %d.", result.error);
        break;
    }
}

HiddenPart* MakePart() {
    auto* part = new HiddenPart();
    const std::shared_ptr<macos::IInputDevices> devices = macos::inputDevices();
    part->devices = devices;
    // Seeds the cache from the current modifiers, so the state starts out right even if no
    // connection opens.
    part->capsLock = (devices->currentKeyModifiers() & macos::alphaLock) != 0;
    // Before 10.6 no connection is tried and nothing is logged; Caps Lock then lives in the cache.
    if (macos::systemVersion() >= macos::SystemVersion{10, 6, 0}) {
        macos::HidOpenResult result = devices->openHidSystem();
        if (result.connection) {
            part->connection = std::move(result.connection);
            part->open = true;
        } else {
            WarnOpenFailure(result);
        }
    }
    return part;
}

// Under g_mutex. Made on first use and never destroyed.
HiddenPart& Part() {
    if (g_part == nullptr) {
        g_part = MakePart();
    }
    return *g_part;
}

// The connection while its devices live (held by `devices` meanwhile).
macos::IHidConnection* Connection(HiddenPart& part, std::shared_ptr<macos::IInputDevices>& devices) {
    devices = part.devices.lock();
    return part.open && devices ? part.connection.get() : nullptr;
}

bool CapsLockLocked(HiddenPart& part) {
    std::shared_ptr<macos::IInputDevices> devices;
    if (macos::IHidConnection* connection = Connection(part, devices)) {
        // An empty result keeps the last known state.
        if (const std::optional<bool> state = connection->capsLockState()) {
            part.capsLock = *state;
        }
    }
    return part.capsLock;
}

std::uint64_t FlagsOf(const CZQXKbState* state) {
    if (state == nullptr) {
        return 0;
    }
    const CZQXKbModifiers modifiers = state->GetModifiers();
    std::uint64_t flags = 0;
    // Generic flag bits only, without the device bits that tell left from right. Shift and Meta
    // together give 0x20000 | 0x100000 = 0x120000.
    flags |= modifiers.Has(CZQXKbModifiers::Alt) ? 0x80000 : 0;
    flags |= modifiers.Has(CZQXKbModifiers::Ctrl) ? 0x40000 : 0;
    flags |= modifiers.Has(CZQXKbModifiers::Shift) ? 0x20000 : 0;
    flags |= modifiers.Has(CZQXKbModifiers::Meta) ? 0x100000 : 0;
    // Comes from the key record, not from the HID state that IsCapsLockOn reports.
    flags |= state->IsKeyDown(CZQXKbScanCode::CapsLock) ? macos::kCGEventFlagMaskAlphaShift : 0;
    return flags;
}

}  // namespace

bool CZQXKbMacHelper::IsCapsLockOn() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return CapsLockLocked(Part());
}

// Passes a press because releases are ignored; the key state has no effect on this path.
void CZQXKbMacHelper::ToggleCapsLock(CZQXKbState* state) { ExecuteScancodeInput(kCapsLockKey, true, state); }

void CZQXKbMacHelper::ExecuteScancodeInput(std::uint16_t keyCode, bool down, CZQXKbState* state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    HiddenPart& part = Part();
    if (keyCode == kCapsLockKey) {
        // Toggling on the release as well would undo the press.
        if (!down) {
            return;
        }
        // Reads the HID state afresh, so a toggle made elsewhere counts: with false cached but
        // true in the system, this turns Caps Lock off.
        const bool on = !CapsLockLocked(part);
        std::shared_ptr<macos::IInputDevices> devices;
        if (macos::IHidConnection* connection = Connection(part, devices)) {
            connection->setCapsLockState(on);
        }
        // Also stored when there is no connection, so repeated presses still alternate.
        part.capsLock = on;
        return;
    }
    // Keeps the devices alive through both posts below.
    const std::shared_ptr<macos::IInputDevices> devices = part.devices.lock();
    if (!devices) {
        return;
    }
    macos::InputEvent event;
    event.type = down ? macos::kCGEventKeyDown : macos::kCGEventKeyUp;
    event.keyCode = keyCode;
    event.flags = FlagsOf(state);
    devices->post(event, macos::EventTapLocation::Hid);
    // Only for key code 55; the release of the other Command key, 54, posts no move.
    if (keyCode == kCommandKey && !down) {
        const macos::CGPoint where = devices->mouseLocation();
        macos::InputEvent move;
        move.type = macos::kCGEventMouseMoved;
        // The location read counts y from the bottom and the event from the top: with a display
        // height of 900, y = 200 becomes 700. Without the flip the cursor would jump.
        move.location = {where.x, devices->mainDisplayHeight() - where.y};
        devices->post(move, macos::EventTapLocation::Hid);
    }
}

void CZQXKbMacHelper::ForgetForTests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Drops the connection and the cached state together.
    delete g_part;
    g_part = nullptr;
}
