#pragma once

// The keyboard library's key numbers: scan codes (Mac virtual key codes),
// modifier sets and key events.

#include <cstdint>

// A Mac virtual key code; valid below 256.
class CZQXKbScanCode {
public:
    static constexpr std::uint32_t KB_SCANCODE_INVALID = 0xFFFFFFFF;

    constexpr CZQXKbScanCode() = default;
    constexpr explicit CZQXKbScanCode(std::uint32_t value) : m_value(value) {}

    constexpr std::uint32_t Value() const { return m_value; }
    constexpr bool IsValid() const { return m_value < 256; }
    constexpr bool operator==(const CZQXKbScanCode& other) const { return m_value == other.m_value; }
    constexpr bool operator!=(const CZQXKbScanCode& other) const { return m_value != other.m_value; }

    static const CZQXKbScanCode LCtrl;
    static const CZQXKbScanCode RCtrl;
    static const CZQXKbScanCode LAlt;
    static const CZQXKbScanCode RAlt;
    static const CZQXKbScanCode LShift;
    static const CZQXKbScanCode RShift;
    static const CZQXKbScanCode LMeta;
    static const CZQXKbScanCode RMeta;
    static const CZQXKbScanCode BackSpace;
    static const CZQXKbScanCode Insert;
    static const CZQXKbScanCode NumLock;
    static const CZQXKbScanCode CapsLock;
    static const CZQXKbScanCode ScrollLock;

private:
    std::uint32_t m_value = KB_SCANCODE_INVALID;
};

// The held modifier keys, one bit each.
class CZQXKbModifiers {
public:
    enum : std::uint32_t {
        LAlt = 1,
        LShift = 2,
        LCtrl = 4,
        RAlt = 8,
        RShift = 16,
        RCtrl = 32,
        LMeta = 64,
        RMeta = 128,
        Alt = LAlt | RAlt,
        Shift = LShift | RShift,
        Ctrl = LCtrl | RCtrl,
        Meta = LMeta | RMeta,
    };

    constexpr CZQXKbModifiers() = default;
    constexpr explicit CZQXKbModifiers(std::uint32_t bits) : m_bits(bits) {}

    constexpr std::uint32_t Value() const { return m_bits; }
    constexpr bool IsModifierDown() const { return m_bits != 0; }
    constexpr bool IsMetaDown() const { return (m_bits & 0xFF) >= 64; }
    constexpr bool Has(std::uint32_t bits) const { return (m_bits & bits) != 0; }
    constexpr bool operator==(const CZQXKbModifiers& other) const { return m_bits == other.m_bits; }
    constexpr bool operator!=(const CZQXKbModifiers& other) const { return m_bits != other.m_bits; }

    // The bit of one of the eight modifier keys, else 0.
    static std::uint32_t GetModifierKey(const CZQXKbScanCode& scan);
    void SetKeyState(const CZQXKbScanCode& scan, bool down);
    // As Carbon modifier bits (either Alt: optionKey, ...).
    std::uint32_t GetOsModifiers() const;

private:
    std::uint32_t m_bits = 0;
};

class CZQXKbVkTranscoder;

// A key event: its Windows-style virtual key (0 when made from a scan
// code), its scan code and whether it is a press.
class CZQXKbEvent {
public:
    static CZQXKbEvent FromVK(const CZQXKbVkTranscoder& table, std::uint32_t virtualKey, bool down);
    static CZQXKbEvent FromScanCode(const CZQXKbScanCode& scan, bool down);

    bool IsValid() const { return m_scan.IsValid(); }

    std::uint32_t m_virtualKey = 0;
    CZQXKbScanCode m_scan;
    bool m_down = false;
};
