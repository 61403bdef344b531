/*
 * Delivers key changes to the system through the input devices in one of two ways. The event
 * injector builds a complete event with key code, modifier flags and injection tag, while the
 * legacy injector passes on only key code and direction. Both refuse invalid scan codes and hand
 * Caps Lock to a shared helper that toggles it instead of posting a key. The base class also
 * translates between the library's modifier bits and those of the system.
 */
#include "inputlib/keyboard/ZQXKbInjector.h"

#include "inputlib/input/ZQXInjectionTag.h"
#include "inputlib/keyboard/ZQXKbLayout.h"
#include "inputlib/keyboard/ZQXKbMacHelper.h"
#include "macos/InputEvents.h"

bool CZQXKbMacInjector::InjectVirtualKey(CZQXKbLayout const& layout, unsigned short virtualKey, bool down,
                                         CZQXKbModifiers const& modifiers) {
    return Inject(layout.ToScanCode(virtualKey), down, modifiers);
}

CZQXKbModifiers CZQXKbMacInjector::GetOsModifiers() const {
    const std::uint32_t carbon = m_devices.currentKeyModifiers();
    std::uint32_t bits = 0;
    // There is no entry for RMeta: cmdKey is reported as LMeta, so the result cannot tell which
    // Command key is down.
    const std::pair<std::uint32_t, std::uint32_t> kMap[] = {
        {macos::cmdKey, CZQXKbModifiers::LMeta},        {macos::shiftKey, CZQXKbModifiers::LShift},
        {macos::rightShiftKey, CZQXKbModifiers::RShift}, {macos::controlKey, CZQXKbModifiers::LCtrl},
        {macos::rightControlKey, CZQXKbModifiers::RCtrl}, {macos::optionKey, CZQXKbModifiers::LAlt},
        {macos::rightOptionKey, CZQXKbModifiers::RAlt},
    };
    for (const auto& [carbonBit, bit] : kMap) {
        if ((carbon & carbonBit) != 0) {
            bits |= bit;
        }
    }
    return CZQXKbModifiers(bits);
}

// The two sides of a modifier share a high bit and differ in the low ones. Example: LAlt with
// LShift gives 0x00080020 | 0x00020002 = 0x000A0022.
std::uint64_t CZQXKbMacInjector::GetEventFlagsFromModifiers(CZQXKbModifiers const& modifiers) {
    const std::pair<std::uint32_t, std::uint64_t> kFlags[] = {
        {CZQXKbModifiers::LAlt, 0x00080020},   {CZQXKbModifiers::RAlt, 0x00080040},
        {CZQXKbModifiers::LMeta, 0x00100008},  {CZQXKbModifiers::RMeta, 0x00100010},
        {CZQXKbModifiers::LCtrl, 0x00040001},  {CZQXKbModifiers::RCtrl, 0x00042000},
        {CZQXKbModifiers::LShift, 0x00020002}, {CZQXKbModifiers::RShift, 0x00020004},
    };
    std::uint64_t flags = 0;
    for (const auto& [bit, flag] : kFlags) {
        if (modifiers.Has(bit)) {
            flags |= flag;
        }
    }
    return flags;
}

// True means the key is dealt with and must not be posted. Only the press toggles; the release is
// swallowed, as a second toggle would undo the first.
bool CZQXKbMacInjector::HandleCapsLock(CZQXKbScanCode const& scan, bool down) {
    if (scan != CZQXKbScanCode::CapsLock) {
        return false;
    }
    if (down) {
        CZQXKbMacHelper::ToggleCapsLock(nullptr);
    }
    return true;
}

std::uint64_t CZQXKbMacEventInjector::Flags(CZQXKbModifiers const& modifiers) {
    // CZQXKbModifiers has no bit for Caps Lock, so its flag is added from the current lock state.
    return GetEventFlagsFromModifiers(modifiers) | (CZQXKbMacHelper::IsCapsLockOn() ? macos::kCGEventFlagMaskAlphaShift : 0);
}

bool CZQXKbMacEventInjector::Inject(CZQXKbScanCode const& scan, bool down, CZQXKbModifiers const& modifiers) {
    if (!scan.IsValid()) {
        return false;
    }
    if (HandleCapsLock(scan, down)) {
        return true;
    }
    // The flags already show this key's own change.
    CZQXKbModifiers after = modifiers;
    // Example: pressing LShift with nothing held gives bits 2 and flags 0x00020002; its release
    // clears them again.
    after.SetKeyState(scan, down);
    macos::InputEvent event;
    event.type = down ? macos::kCGEventKeyDown : macos::kCGEventKeyUp;
    event.keyCode = static_cast<std::uint16_t>(scan.Value() & 0xFFFF);
    event.flags = Flags(after);
    event.sourceUserData = ZQX_INJECTION_TAG;
    m_devices.post(event, macos::EventTapLocation::Hid);
    return true;
}

// Posts the character as the event's text, independent of any layout. The text is UTF-16, so a
// character above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
// 0xD83D and 0xDE00. Other values are cut to their low 16 bits.
bool CZQXKbMacEventInjector::InjectUnicode(wchar_t character, bool down, CZQXKbModifiers const& modifiers) {
    const auto code = static_cast<std::uint32_t>(character);
    std::u16string units;
    if (code > 0xFFFF && code <= 0x10FFFF) {
        units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code & 0xFFFF));
    }
    macos::InputEvent event;
    event.keyCode = 0;
    event.flags = Flags(modifiers);
    event.unicode = units;
    event.sourceUserData = ZQX_INJECTION_TAG;
    event.type = down ? macos::kCGEventKeyDown : macos::kCGEventKeyUp;
    m_devices.post(event, macos::EventTapLocation::Hid);
    // The press posts its key-up at once, so the character does not depend on a later release to
    // end it.
    if (down) {
        event.type = macos::kCGEventKeyUp;
        m_devices.post(event, macos::EventTapLocation::Hid);
    }
    return true;
}

// The modifiers are ignored here, and the result is whatever the device call reports.
bool CZQXKbMacLegacyInjector::Inject(CZQXKbScanCode const& scan, bool down, CZQXKbModifiers const&) {
    if (!scan.IsValid()) {
        return false;
    }
    if (HandleCapsLock(scan, down)) {
        return true;
    }
    return m_devices.postKeyboardEvent(static_cast<std::uint16_t>(scan.Value() & 0xFFFF), down);
}
