/*
 * Finds the key that types a character on the current layout, and the text a key produces. The
 * constructor subscribes to layout changes and fills m_map by translating the enabled key codes
 * without and with Shift; each notification rebuilds it. ToKeyCombination looks a character up
 * there and translates the key again before trusting it, while EmulateKeyCombination translates
 * directly and carries a dead key from one result to the next. m_lock guards the map and the
 * layout data.
 */
#include "inputlib/keyboard/ZQXKbLayout.h"

#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"
#include "macos/InputEvents.h"
#include "macos/NotificationCenter.h"
#include "macos/TextInputSources.h"

namespace {

// Right-hand modifiers, function, media and JIS keys, and the keypad.
constexpr std::uint16_t kDisabledKeyCodes[] = {
    0x34, 0x36, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x42, 0x44, 0x46, 0x48, 0x49, 0x4A, 0x4C, 0x4D,
    0x4F, 0x50, 0x51, 0x5A, 0x5D, 0x5E, 0x5F, 0x66, 0x68, 0x6C, 0x6E, 0x70, 0x7F, 0x51, 0x4B,
    0x43, 0x59, 0x5B, 0x5C, 0x4E, 0x56, 0x57, 0x58, 0x45, 0x53, 0x54, 0x55, 0x4C, 0x52, 0x41,
};
static_assert(sizeof(kDisabledKeyCodes) / sizeof(kDisabledKeyCodes[0]) == 45, "45 disabled key codes");

// The C0 range, DEL and the C1 range: 31 and 159 count as control characters, 32 and 160 do not.
bool IsControl(std::uint32_t unit) { return unit < 32 || unit == 127 || (unit >= 128 && unit <= 159); }

// Carbon modifiers by the index kept in the low byte of a map entry: 0 is the plain key, 1 the key
// with Shift.
constexpr std::uint32_t kIndexModifiers[] = {0, macos::shiftKey};

}  // namespace

bool CZQXKbLayout::IsDisabledKeyCode(std::uint16_t keyCode) {
    for (const std::uint16_t disabled : kDisabledKeyCodes) {
        if (disabled == keyCode) {
            return true;
        }
    }
    return false;
}

CZQXKbLayout::CZQXKbLayout() {
    // Subscribes before the first build, so a layout switch during the build still leads to a
    // rebuild.
    m_observer = macos::distributedNotificationCenter().addObserver(
        macos::kTISNotifySelectedKeyboardInputSourceChanged, nullptr,
        [this](const macos::Notification&) { GenerateCharacterMap(); });
    GenerateCharacterMap();
}

CZQXKbLayout::~CZQXKbLayout() {
    // The callback captures this, so it is removed before the members go.
    macos::distributedNotificationCenter().removeObserver(m_observer);
    CZQXLock lock(&m_lock, true);
    m_data.reset();
}

void CZQXKbLayout::GenerateCharacterMap() {
    CZQXLock lock(&m_lock, true);
    // Emptied before the layout is fetched: without layout data the map stays empty and no
    // character finds a key.
    m_map.clear();
    m_data.reset();
    const auto source = macos::currentKeyboardLayoutInputSource();
    if (!source || !source->layoutData) {
        return;
    }
    m_data = source->layoutData;
    m_keyboardType = macos::LMGetKbdType();
    // The plain pass over all keys comes before the Shift pass and the first entry wins, so a
    // character on several keys gets an unshifted key if there is one, then the lowest key code.
    for (std::uint16_t index = 0; index < 2; ++index) {
        for (std::uint16_t keyCode = 0; keyCode < 128; ++keyCode) {
            if (IsDisabledKeyCode(keyCode)) {
                continue;
            }
            // Takes m_lock again on the same thread, so the lock has to allow nested entry.
            const std::uint32_t character = GetUnicodeCharacter(keyCode, kIndexModifiers[index]);
            if (character != 0 && m_map.find(character) == m_map.end()) {
                // Key code 12 with Shift is stored as 12 * 256 + 1 = 3073; dividing by 256 gives
                // 12 back and the remainder is 1. The largest value, 127 * 256 + 1 = 32513, fits
                // 16 bits.
                m_map[character] = static_cast<std::uint16_t>(keyCode * 256 + index);
            }
        }
    }
}

// Expects the caller to hold m_lock. The layout is a parameter so that ToKeyCombination can test
// one other than m_data.
std::uint32_t CZQXKbLayout::Translate(const macos::KeyboardLayoutData& data, std::uint16_t keyCode,
                                      std::uint32_t carbonModifiers) const {
    std::uint32_t deadKeyState = 0;
    char16_t units[4] = {};
    std::size_t length = 0;
    // UCKeyTranslate wants the Carbon modifiers shifted down by 8 bits: Shift, 0x200, becomes 2.
    macos::UCKeyTranslate(data, keyCode, macos::kUCKeyActionDisplay, (carbonModifiers >> 8) & 0xFF, m_keyboardType,
                          0, &deadKeyState, 4, &length, units);
    // A surrogate pair has length 2 and is refused too, so the map holds no character beyond the
    // basic plane.
    if (length != 1 || IsControl(units[0]) || deadKeyState != 0) {
        return 0;
    }
    return units[0];
}

std::uint32_t CZQXKbLayout::GetUnicodeCharacter(std::uint16_t keyCode, std::uint32_t carbonModifiers) const {
    CZQXLock lock(&m_lock, true);
    return m_data ? Translate(*m_data, keyCode, carbonModifiers) : 0;
}

std::uint64_t CZQXKbLayout::MapSize() const {
    CZQXLock lock(&m_lock, true);
    return m_map.LiveCount();
}

CZQXKbKeyCombination CZQXKbLayout::ToKeyCombination(std::uint32_t character, bool down, bool ignoreCapsLock) const {
    CZQXLock lock(&m_lock, true);
    const auto found = m_map.find(character);
    if (found == m_map.end()) {
        return {};
    }
    const std::uint16_t keyCode = found->second / 256;
    const std::uint16_t index = found->second % 256;
    // Checked against the layout selected now, not the one the map was built
    // from: between a switch and its notification the map is stale, and a
    // wrong key is worse than none.
    const auto source = macos::currentKeyboardLayoutInputSource();
    if (!source || !source->layoutData || Translate(*source->layoutData, keyCode, kIndexModifiers[index]) != character) {
        return {};
    }
    // Applies to every unshifted entry, so on a U.S. layout '1' is refused along with 'a' while
    // Caps Lock is on. The Caps Lock read takes the helper's mutex while m_lock is held; keep that
    // order.
    if (!ignoreCapsLock && index == 0 && CZQXKbLockKeys::CurrentState().capsLock) {
        return {};
    }
    return {CZQXKbEvent::FromScanCode(CZQXKbScanCode(keyCode), down),
            CZQXKbModifiers(index == 1 ? std::uint32_t{CZQXKbModifiers::LShift} : 0u)};
}

CZQXKbKeyCombination CZQXKbLayout::ToKeyCombination(CZQXKbScanCode const& scan, bool down,
                                                    CZQXKbModifiers const& modifiers) const {
    // Takes the key and modifiers as given, with no check against the layout.
    return {CZQXKbEvent::FromScanCode(scan, down), modifiers};
}

CZQXKbKeyResult CZQXKbLayout::EmulateKeyCombination(CZQXKbKeyCombination const& combination,
                                                    CZQXKbKeyResult const* previous) const {
    CZQXLock lock(&m_lock, true);
    CZQXKbKeyResult result;
    std::uint32_t deadKeyState = 0;
    char16_t units[255] = {};
    std::size_t length = 0;
    if (m_data && previous != nullptr && previous->m_lastDeadKey.IsValid() &&
        !previous->m_lastDeadKey.m_modifiers.Has(CZQXKbModifiers::Meta)) {
        const CZQXKbKeyCombination& dead = previous->m_lastDeadKey;
        // Replays the earlier dead key only to rebuild deadKeyState. On a U.S. layout Option-E
        // first yields DEAD_KEY; passing that result back with a plain E replays Option-E, and the
        // next translation gives "é" as TEXT.
        macos::UCKeyTranslate(*m_data, static_cast<std::uint16_t>(dead.m_event.m_scan.Value()),
                              macos::kUCKeyActionDown, (dead.m_modifiers.GetOsModifiers() >> 8) & 0xFF,
                              m_keyboardType, 0, &deadKeyState, 255, &length, units);
    }
    std::wstring text;
    if (m_data && !combination.m_modifiers.Has(CZQXKbModifiers::Meta)) {
        std::uint32_t carbon = combination.m_modifiers.GetOsModifiers();
        if (CZQXKbLockKeys::CurrentState().capsLock) {
            carbon |= macos::alphaLock;
        }
        // The replay wrote to the same variable.
        length = 0;
        macos::UCKeyTranslate(*m_data, static_cast<std::uint16_t>(combination.m_event.m_scan.Value()),
                              macos::kUCKeyActionDown, (carbon >> 8) & 0xFF, m_keyboardType, 0, &deadKeyState, 255,
                              &length, units);
        for (std::size_t i = 0; i < length; ++i) {
            // Return translates to character 13, which is dropped here, so it does not count as
            // text.
            if (!IsControl(units[i])) {
                text.push_back(static_cast<wchar_t>(units[i]));
            }
        }
    }
    result.m_text = text;
    // Text is tested first: a key that gives text is TEXT even if a dead key state remains.
    if (!text.empty()) {
        result.m_type = CZQXKbKeyResult::TEXT;
    } else if (deadKeyState != 0) {
        result.m_type = CZQXKbKeyResult::DEAD_KEY;
        result.m_lastDeadKey = combination;
    } else {
        result.m_type = CZQXKbKeyResult::NO_TEXT;
    }
    return result;
}
