#pragma once

// The library's own record of the keys it holds down on the Mac, the key
// filters, and the keyboard through which every injected key goes.

#include "inputlib/ZQXHashMap.h"
#include "inputlib/keyboard/ZQXKbCodes.h"

class IZQXKbInjector;
class CZQXKbLayout;

class CZQXKbState {
public:
    CZQXKbState() = default;
    virtual ~CZQXKbState() = default;
    CZQXKbState(const CZQXKbState&) = delete;
    CZQXKbState& operator=(const CZQXKbState&) = delete;

    virtual bool IsKeyDown(CZQXKbScanCode const& scan) const;
    virtual void SetKeyState(CZQXKbScanCode const& scan, bool down);
    CZQXKbModifiers GetModifiers() const { return m_modifiers; }

    struct ScanHash {
        std::uint64_t operator()(std::uint32_t scan) const { return std::uint64_t{scan} + 527; }
    };
    using KeyTable = TZQXHashMap<std::uint32_t, bool, ScanHash>;
    const KeyTable& GetKeyStates() const { return m_keys; }

private:
    CZQXKbModifiers m_modifiers;
    KeyTable m_keys{false, 101};
};

// Num Lock on, Caps Lock from the HID system, Scroll Lock off.
struct CZQXKbLockKeys {
    bool numLock = true;
    bool capsLock = false;
    bool scrollLock = false;
    static CZQXKbLockKeys CurrentState();
};

class IZQXKbKeyboardKeyFilter {
public:
    virtual ~IZQXKbKeyboardKeyFilter() = default;
    virtual bool PreventInjection(CZQXKbState const& state, CZQXKbScanCode const& scan, bool down) const = 0;
};

// Invalid scan codes, and a lock key pressed again without a release.
class CZQXKbKeyboardKeyFilter : public IZQXKbKeyboardKeyFilter {
public:
    bool PreventInjection(CZQXKbState const& state, CZQXKbScanCode const& scan, bool down) const override;
};

// Also a modifier key pressed again; other keys repeat.
class CZQXKbMacKeyboardKeyFilter : public CZQXKbKeyboardKeyFilter {
public:
    bool PreventInjection(CZQXKbState const& state, CZQXKbScanCode const& scan, bool down) const override;
};

class CZQXKbKeyboard {
public:
    CZQXKbKeyboard(CZQXKbState& state, IZQXKbInjector* injector, IZQXKbKeyboardKeyFilter const* filter)
        : m_state(state), m_injector(injector), m_filter(filter) {}

    void SetKey(CZQXKbScanCode const& scan, bool down);
    void SetKey(CZQXKbLayout const& layout, unsigned short virtualKey, bool down);
    // Releases the held modifiers that are not wanted, then presses the
    // wanted ones, each as a key of its own.
    void SetModifiers(CZQXKbModifiers const& wanted);
    // Releases every key held down.
    void ResetKbState();
    void InjectUnicode(wchar_t character, bool down);

    CZQXKbModifiers GetModifiers() const { return m_state.GetModifiers(); }
    bool IsModifierDown() const { return m_state.GetModifiers().IsModifierDown(); }
    void SetInjector(IZQXKbInjector* injector) { m_injector = injector; }
    void SetFilter(IZQXKbKeyboardKeyFilter const* filter) { m_filter = filter; }

private:
    CZQXKbState& m_state;
    IZQXKbInjector* m_injector;
    IZQXKbKeyboardKeyFilter const* m_filter;
};
