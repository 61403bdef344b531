/*
 * Sends key changes to an injector and keeps a record of which keys the library holds down. SetKey
 * asks the filter, passes the key on with the modifiers held so far, then updates the record.
 * SetModifiers and ResetKbState compare against that record and call SetKey for the keys that must
 * change. A null filter lets every key through, while a missing injector logs a warning and leaves
 * the record unchanged.
 */
#include "inputlib/keyboard/ZQXKbKeyboard.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbLayout.h"
#include "inputlib/keyboard/ZQXKbMacHelper.h"

#include <vector>

namespace {

void NoInjector() { ZQXLog(ZQXLOG_WARNING, "ZQXKeyboard", "Keyboard", "No injector set."); }

}  // namespace

bool CZQXKbState::IsKeyDown(CZQXKbScanCode const& scan) const {
    // Looks up without inserting, so a key not seen before counts as up.
    const auto found = m_keys.find(scan.Value());
    return found != m_keys.end() && found->second;
}

void CZQXKbState::SetKeyState(CZQXKbScanCode const& scan, bool down) {
    m_modifiers.SetKeyState(scan, down);
    // A released key keeps its entry with false, which is why ResetKbState tests the value.
    m_keys[scan.Value()] = down;
}

CZQXKbLockKeys CZQXKbLockKeys::CurrentState() {
    CZQXKbLockKeys keys;
    keys.capsLock = CZQXKbMacHelper::IsCapsLockOn();
    return keys;
}

bool CZQXKbKeyboardKeyFilter::PreventInjection(CZQXKbState const& state, CZQXKbScanCode const& scan,
                                               bool down) const {
    if (!scan.IsValid()) {
        return true;
    }
    const bool lockKey =
        scan == CZQXKbScanCode::NumLock || scan == CZQXKbScanCode::CapsLock || scan == CZQXKbScanCode::ScrollLock;
    // Only presses are held back; the release of a valid key passes, so the record can be cleared.
    return down && lockKey && state.IsKeyDown(scan);
}

bool CZQXKbMacKeyboardKeyFilter::PreventInjection(CZQXKbState const& state, CZQXKbScanCode const& scan,
                                                  bool down) const {
    if (CZQXKbKeyboardKeyFilter::PreventInjection(state, scan, down)) {
        return true;
    }
    return down && CZQXKbModifiers::GetModifierKey(scan) != 0 && state.IsKeyDown(scan);
}

void CZQXKbKeyboard::SetKey(CZQXKbScanCode const& scan, bool down) {
    if (m_filter != nullptr && m_filter->PreventInjection(m_state, scan, down)) {
        return;
    }
    if (m_injector == nullptr) {
        NoInjector();
        return;
    }
    // Goes before the record changes, so the injector gets the modifiers held before this key.
    m_injector->Inject(scan, down, m_state.GetModifiers());
    m_state.SetKeyState(scan, down);
}

void CZQXKbKeyboard::SetKey(CZQXKbLayout const& layout, unsigned short virtualKey, bool down) {
    const CZQXKbScanCode scan = layout.ToScanCode(virtualKey);
    if (m_filter != nullptr && m_filter->PreventInjection(m_state, scan, down)) {
        return;
    }
    if (m_injector == nullptr) {
        NoInjector();
        return;
    }
    // The scan code serves the filter and the record; the injector receives the virtual key
    // itself.
    m_injector->InjectVirtualKey(layout, virtualKey, down, m_state.GetModifiers());
    m_state.SetKeyState(scan, down);
}

void CZQXKbKeyboard::SetModifiers(CZQXKbModifiers const& wanted) {
    const CZQXKbModifiers held = m_state.GetModifiers();
    if (held.IsModifierDown()) {
        // With LShift and LCtrl held and LShift and LAlt wanted, common is LShift: the inner call
        // releases LCtrl, then the loop below presses LAlt. The inner call's own common equals its
        // wanted set, so the recursion ends there.
        const CZQXKbModifiers common(held.Value() & wanted.Value());
        if (common != wanted) {
            SetModifiers(common);
        }
    }
    static const CZQXKbScanCode* const kOrder[] = {
        &CZQXKbScanCode::LAlt,   &CZQXKbScanCode::RAlt,   &CZQXKbScanCode::LCtrl, &CZQXKbScanCode::RCtrl,
        &CZQXKbScanCode::LShift, &CZQXKbScanCode::RShift, &CZQXKbScanCode::LMeta, &CZQXKbScanCode::RMeta,
    };
    for (const CZQXKbScanCode* key : kOrder) {
        const bool want = wanted.Has(CZQXKbModifiers::GetModifierKey(*key));
        if (m_state.IsKeyDown(*key) != want) {
            SetKey(*key, want);
        }
    }
}

void CZQXKbKeyboard::ResetKbState() {
    // Collected first because SetKey writes to the table being walked.
    std::vector<std::uint32_t> held;
    for (const auto& entry : m_state.GetKeyStates()) {
        if (entry.second) {
            held.push_back(entry.first);
        }
    }
    for (const std::uint32_t scan : held) {
        SetKey(CZQXKbScanCode(scan), false);
    }
}

void CZQXKbKeyboard::InjectUnicode(wchar_t character, bool down) {
    if (m_injector == nullptr) {
        NoInjector();
        return;
    }
    // Bypasses the filter and the record, so ResetKbState has nothing to release for a character.
    m_injector->InjectUnicode(character, down, m_state.GetModifiers());
}
