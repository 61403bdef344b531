#pragma once

// The keyboard layout model: which key (with or without Shift) types a
// character on the Mac's current layout, and what a key produces with
// given modifiers (text, nothing, or a dead key). The character map follows
// the selected input source.

#include "inputlib/ZQXHashMap.h"
#include "inputlib/ZQXSync.h"
#include "inputlib/keyboard/ZQXKbCodes.h"
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace macos {
class KeyboardLayoutData;
}

class CZQXKbKeyCombination {
public:
    CZQXKbKeyCombination() = default;
    CZQXKbKeyCombination(const CZQXKbEvent& event, const CZQXKbModifiers& modifiers)
        : m_event(event), m_modifiers(modifiers) {}

    bool IsValid() const { return m_event.IsValid(); }
    bool HasModifiers() const { return m_modifiers.IsModifierDown(); }

    CZQXKbEvent m_event;
    CZQXKbModifiers m_modifiers;
};

class CZQXKbKeyResult {
public:
    enum ResultType : std::uint32_t { NONE = 0, TEXT = 1, NO_TEXT = 2, DEAD_KEY = 3 };

    ResultType m_type = NONE;
    std::wstring m_text;
    // Valid only for a dead key.
    CZQXKbKeyCombination m_lastDeadKey;
};

class CZQXKbLayout {
public:
    // Subscribes to input-source changes and builds the map.
    CZQXKbLayout();
    ~CZQXKbLayout();
    CZQXKbLayout(const CZQXKbLayout&) = delete;
    CZQXKbLayout& operator=(const CZQXKbLayout&) = delete;

    void GenerateCharacterMap();
    // The single character the key types with the Carbon modifiers (display
    // action), 0 for none, a control character, several or a dead key.
    std::uint32_t GetUnicodeCharacter(std::uint16_t keyCode, std::uint32_t carbonModifiers) const;

    // The key (and Shift) that types the character now; not valid when no
    // key does, or when Caps Lock would turn it into the other case.
    CZQXKbKeyCombination ToKeyCombination(std::uint32_t character, bool down, bool ignoreCapsLock) const;
    CZQXKbKeyCombination ToKeyCombination(CZQXKbScanCode const& scan, bool down,
                                          CZQXKbModifiers const& modifiers) const;
    // What the key produces with its modifiers, after a previous dead key.
    CZQXKbKeyResult EmulateKeyCombination(CZQXKbKeyCombination const& combination,
                                          CZQXKbKeyResult const* previous) const;

    std::uint32_t ToVirtualCode(CZQXKbScanCode const& scan) const { return m_vk.ToVirtualCode(scan); }
    CZQXKbScanCode ToScanCode(std::uint32_t virtualKey) const { return m_vk.ToScanCode(virtualKey); }
    const CZQXKbVkTranscoder& VirtualKeys() const { return m_vk; }

    std::uint64_t MapSize() const;

    static bool IsDisabledKeyCode(std::uint16_t keyCode);

private:
    std::uint32_t Translate(const macos::KeyboardLayoutData& data, std::uint16_t keyCode,
                            std::uint32_t carbonModifiers) const;

    TZQXHashMap<std::uint32_t, std::uint16_t> m_map{0, 101};
    CZQXCriticalSection m_lock;
    std::shared_ptr<const macos::KeyboardLayoutData> m_data;
    std::uint8_t m_keyboardType = 0;
    CZQXKbVkTranscoder m_vk;
    std::uint64_t m_observer = 0;
};
