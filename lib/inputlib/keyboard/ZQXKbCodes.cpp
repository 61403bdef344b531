/*
 * Fixes the scan codes of the named keys and translates between scan codes, modifier bits and
 * Carbon modifiers. A key change runs through GetModifierKey to a single bit, SetKeyState stores
 * that bit, and GetOsModifiers folds the two sides of each modifier into one Carbon bit. The event
 * factories fill a CZQXKbEvent from either kind of key number.
 */
#include "inputlib/keyboard/ZQXKbCodes.h"

#include "inputlib/keyboard/ZQXKbTranscoder.h"
#include "macos/InputEvents.h"

const CZQXKbScanCode CZQXKbScanCode::LCtrl{59};
const CZQXKbScanCode CZQXKbScanCode::RCtrl{62};
const CZQXKbScanCode CZQXKbScanCode::LAlt{58};
const CZQXKbScanCode CZQXKbScanCode::RAlt{61};
const CZQXKbScanCode CZQXKbScanCode::LShift{56};
const CZQXKbScanCode CZQXKbScanCode::RShift{60};
const CZQXKbScanCode CZQXKbScanCode::LMeta{55};
const CZQXKbScanCode CZQXKbScanCode::RMeta{54};
const CZQXKbScanCode CZQXKbScanCode::BackSpace{51};
const CZQXKbScanCode CZQXKbScanCode::Insert{63};
const CZQXKbScanCode CZQXKbScanCode::NumLock{71};
const CZQXKbScanCode CZQXKbScanCode::CapsLock{57};
const CZQXKbScanCode CZQXKbScanCode::ScrollLock{107};

// The case numbers repeat the constants above, which are not constexpr and so cannot serve as case
// labels; change both together.
std::uint32_t CZQXKbModifiers::GetModifierKey(const CZQXKbScanCode& scan) {
    switch (scan.Value()) {
    case 58:
        return LAlt;
    case 61:
        return RAlt;
    case 56:
        return LShift;
    case 60:
        return RShift;
    case 59:
        return LCtrl;
    case 62:
        return RCtrl;
    case 55:
        return LMeta;
    case 54:
        return RMeta;
    default:
        return 0;
    }
}

void CZQXKbModifiers::SetKeyState(const CZQXKbScanCode& scan, bool down) {
    // A key that is no modifier gives bit 0, so both branches leave the set as it was.
    const std::uint32_t bit = GetModifierKey(scan);
    m_bits = down ? (m_bits | bit) : (m_bits & ~bit);
}

std::uint32_t CZQXKbModifiers::GetOsModifiers() const {
    std::uint32_t carbon = 0;
    if (Has(Alt)) {
        carbon |= macos::optionKey;
    }
    if (Has(Shift)) {
        carbon |= macos::shiftKey;
    }
    if (Has(Ctrl)) {
        carbon |= macos::controlKey;
    }
    if (Has(Meta)) {
        carbon |= macos::cmdKey;
    }
    return carbon;
}

// The event is valid only if the table yields a scan code below 256.
CZQXKbEvent CZQXKbEvent::FromVK(const CZQXKbVkTranscoder& table, std::uint32_t virtualKey, bool down) {
    CZQXKbEvent event;
    event.m_virtualKey = virtualKey;
    event.m_scan = table.ToScanCode(virtualKey);
    event.m_down = down;
    return event;
}

CZQXKbEvent CZQXKbEvent::FromScanCode(const CZQXKbScanCode& scan, bool down) {
    CZQXKbEvent event;
    event.m_scan = scan;
    event.m_down = down;
    return event;
}
