#pragma once

// The key packet handlers: by transfer code, by Unicode character (through
// the key that types it, a hot-key path while modifiers are held, or the
// character itself), and by Windows-style virtual key.

#include "inputlib/keyboard/ZQXKbLayout.h"
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include <atomic>
#include <cstdint>

class CZQXKbKeyboard;

// The source operating system of a key packet: -1 undetermined, 0 Windows,
// 3 macOS.
using ZQXOS = int;

class CZQXKbHostScancodeHandler {
public:
    explicit CZQXKbHostScancodeHandler(CZQXKbKeyboard& keyboard) : m_keyboard(keyboard) {}
    virtual ~CZQXKbHostScancodeHandler() = default;

    virtual void HandleKeyInput(unsigned transferCode, bool down);
    CZQXKbKeyboard& GetKeyboard() { return m_keyboard; }

protected:
    // The name its lines carry: that of the most derived part built.
    const char* m_facility = "HostScancodeHandler";
    CZQXKbKeyboard& m_keyboard;
    CZQXKbTranscoder m_transcoder;
};

class CZQXKbHostUnicodeHandler : public CZQXKbHostScancodeHandler {
public:
    explicit CZQXKbHostUnicodeHandler(CZQXKbKeyboard& keyboard);

    using CZQXKbHostScancodeHandler::HandleKeyInput;
    virtual void HandleKeyInput(unsigned transferCode, unsigned character, unsigned modifier, bool down,
                                ZQXOS sourceOs);
    CZQXKbLayout& GetKbLayout() { return m_layout; }

    // A transfer code sent without a character: the keypad as navigation.
    static std::uint32_t ProcessKeySwitch(std::uint32_t transferCode, ZQXOS sourceOs);

protected:
    void InjectCharacter(unsigned character, bool down, bool keepModifiers, bool ignoreCapsLock);
    void HandleHotKey(unsigned character, unsigned transferCode, bool down);

    CZQXKbLayout m_layout;
};

class CZQXKbHostLegacyHandler : public CZQXKbHostUnicodeHandler {
public:
    using CZQXKbHostUnicodeHandler::CZQXKbHostUnicodeHandler;
    using CZQXKbHostUnicodeHandler::HandleKeyInput;

    void HandleLegacyKeyInput(unsigned virtualKey, unsigned character, unsigned modifier, bool down);
    void SetRawScancodeMode(bool raw) { m_rawScancodeMode = raw; }

private:
    std::atomic<bool> m_rawScancodeMode{false};
};
