/*
 * Turns decoded key packets into key changes on the CZQXKbKeyboard the handlers share. A transfer
 * code goes straight to a scan code; a character is looked up in the layout and typed with the
 * modifiers its key needs, or injected as text when no key gives it. While modifiers are held, a
 * character may be treated as a hot key instead, and the legacy path chooses between character and
 * virtual key.
 */
#include "inputlib/keyboard/ZQXKbHandlers.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"

namespace {

constexpr std::uint32_t kInvalid = CZQXKbTranscoder::INVALID_TRANSCODE;
constexpr ZQXOS kMacOs = 3;

}  // namespace

void CZQXKbHostScancodeHandler::HandleKeyInput(unsigned transferCode, bool down) {
    if (!CZQXKbTranscoder::IsTransCodeValid(transferCode)) {
        ZQXLog(ZQXLOG_WARNING, "ZQXKeyboard", m_facility, "Invalid transfercode %u", transferCode);
        return;
    }
    m_keyboard.SetKey(m_transcoder.ToScanCode(transferCode), down);
}

// The base constructor has already set its own name, so the body replaces it; the legacy handler
// inherits this constructor and logs under the same name.
CZQXKbHostUnicodeHandler::CZQXKbHostUnicodeHandler(CZQXKbKeyboard& keyboard) : CZQXKbHostScancodeHandler(keyboard) {
    m_facility = "HostUnicodeHandler";
}

std::uint32_t CZQXKbHostUnicodeHandler::ProcessKeySwitch(std::uint32_t transferCode, ZQXOS sourceOs) {
    switch (transferCode) {
    case 60:
        return 37;
    case 61:
        return 93;
    case 62:
        return 38;
    case 77:
        return 106;
    case 78:
        return kInvalid;
    case 79:
        return 108;
    case 94:
        return 58;
    case 95:
        return 107;
    case 96:
        return 59;
    case 109:
        return 36;
    case 110:
        return 57;
    // These two pass only from macOS; an undetermined source (-1) is refused just as Windows is.
    case 14:
    case 112:
        return sourceOs == kMacOs ? transferCode : kInvalid;
    default:
        return transferCode;
    }
}

void CZQXKbHostUnicodeHandler::HandleKeyInput(unsigned transferCode, unsigned character, unsigned modifier,
                                              bool down, ZQXOS sourceOs) {
    if (character == 0) {
        // Keypad 5, and Num Lock from a console that is not a Mac, become no
        // key, which the transfer-code path refuses with its warning.
        CZQXKbHostScancodeHandler::HandleKeyInput(ProcessKeySwitch(transferCode, sourceOs), down);
        return;
    }
    // The packet names no modifiers while the keyboard holds some, so the key is taken as a
    // possible shortcut.
    if (modifier == 0 && m_keyboard.IsModifierDown()) {
        HandleHotKey(character, transferCode, down);
        return;
    }
    // Held modifiers stay down during the press only when the packet has no transfer code.
    InjectCharacter(character, down, transferCode == kInvalid, false);
}

void CZQXKbHostUnicodeHandler::HandleHotKey(unsigned character, unsigned transferCode, bool down) {
    CZQXKbKeyCombination combination = m_layout.ToKeyCombination(character, down, false);
    const CZQXKbModifiers held = m_keyboard.GetModifiers();
    // If the character has no key, or its key needs modifiers of its own, the key of the transfer
    // code is looked up under the held modifiers instead.
    if (!combination.IsValid() || combination.HasModifiers()) {
        combination = CZQXKbTranscoder::IsTransCodeValid(transferCode)
                          ? m_layout.ToKeyCombination(m_transcoder.ToScanCode(transferCode), down, held)
                          : CZQXKbKeyCombination();
    }
    if (!combination.IsValid()) {
        return;
    }
    const CZQXKbKeyCombination withHeld(combination.m_event, held);
    // Only a combination that yields no text is sent on.
    if (m_layout.EmulateKeyCombination(withHeld, nullptr).m_type == CZQXKbKeyResult::NO_TEXT) {
        m_keyboard.SetKey(combination.m_event.m_scan, down);
    }
}

void CZQXKbHostUnicodeHandler::InjectCharacter(unsigned character, bool down, bool keepModifiers,
                                               bool ignoreCapsLock) {
    const CZQXKbKeyCombination combination = m_layout.ToKeyCombination(character, down, ignoreCapsLock);
    if (!combination.IsValid()) {
        m_keyboard.InjectUnicode(static_cast<wchar_t>(character), down);
        return;
    }
    // A release lifts just the key, since the press has already put the modifiers back.
    if (!down) {
        m_keyboard.SetKey(combination.m_event.m_scan, false);
        return;
    }
    const CZQXKbModifiers saved = m_keyboard.GetModifiers();
    std::uint32_t wanted = combination.m_modifiers.Value();
    // Example: the key wants LShift (2) and the user holds RShift (16); wanted becomes 16, so
    // Shift does not change sides.
    if ((wanted & CZQXKbModifiers::Shift) != 0 && saved.Has(CZQXKbModifiers::Shift)) {
        // A Shift the user holds already does, whichever side it is.
        wanted = (wanted & ~std::uint32_t{CZQXKbModifiers::Shift}) | (saved.Value() & CZQXKbModifiers::Shift);
    }
    if (keepModifiers) {
        wanted |= saved.Value();
    }
    // The order matters: the wanted modifiers must be in place before the press, and the saved set
    // returns after it.
    m_keyboard.SetModifiers(CZQXKbModifiers(wanted));
    m_keyboard.SetKey(combination.m_event.m_scan, true);
    m_keyboard.SetModifiers(saved);
}

void CZQXKbHostLegacyHandler::HandleLegacyKeyInput(unsigned virtualKey, unsigned character, unsigned /*modifier*/,
                                                   bool down) {
    // In raw mode the scan code sits in the upper 16 bits: 0x00330000 gives 51, BackSpace.
    if (m_rawScancodeMode) {
        m_keyboard.SetKey(CZQXKbScanCode(virtualKey >> 16), down);
        return;
    }
    unsigned key = virtualKey & 0xFFFF;
    // Shift, Control and Alt stand for their left-hand keys.
    if (key == 16) {
        key = 160;
    } else if (key == 17) {
        key = 162;
    } else if (key == 18) {
        key = 164;
    }
    const bool keypad = key >= 96 && key <= 111;
    // Keypad keys (96 to 111), keys 12, 13 and 46, and characters 0, 3, 27 and 0xFFFF go by
    // virtual key; the rest are typed by character with the held modifiers kept.
    if (character != 0 && character != 0xFFFF && key != 12 && key != 13 && key != 46 && !keypad && character != 3 &&
        character != 27) {
        InjectCharacter(character, down, true, true);
        return;
    }
    m_keyboard.SetKey(m_layout, static_cast<unsigned short>(key), down);
}
