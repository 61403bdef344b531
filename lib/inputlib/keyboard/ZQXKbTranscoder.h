#pragma once

// The key code tables: transfer codes (the console's position numbering of
// a PC keyboard) to Mac key codes and back, and Mac key codes to Windows-
// style virtual keys and back. Built once, never changed.

#include "inputlib/ZQXHashMap.h"
#include "inputlib/keyboard/ZQXKbCodes.h"

#include <cstdint>

class CZQXKbTranscoder {
public:
    static constexpr std::uint32_t INVALID_TRANSCODE = 0xFFFFFFFF;

    CZQXKbTranscoder();

    static bool IsTransCodeValid(std::uint32_t code) { return code != INVALID_TRANSCODE; }
    // The invalid scan code for a code without an entry.
    CZQXKbScanCode ToScanCode(std::uint32_t code) const;
    // INVALID_TRANSCODE for a scan code without an entry.
    std::uint32_t ToTransCode(const CZQXKbScanCode& scan) const;

private:
    struct ScanHash {
        std::uint64_t operator()(std::uint32_t scan) const { return std::uint64_t{scan} + 527; }
    };

    void BiMapAllCodes();
    void MapAllScanCodes() {}
    void MapAllTransCodes();
    void BiMapTransCodeAndScanCode(std::uint32_t code, const CZQXKbScanCode& scan);
    void MapTransCodeToScanCode(std::uint32_t code, const CZQXKbScanCode& scan);

    TZQXHashMap<std::uint32_t, std::uint32_t> m_toScan{CZQXKbScanCode::KB_SCANCODE_INVALID, 101};
    TZQXHashMap<std::uint32_t, std::uint32_t, ScanHash> m_toTrans{INVALID_TRANSCODE, 101};
};

class CZQXKbVkTranscoder {
public:
    // For the keyboard's layout type, read once.
    CZQXKbVkTranscoder();
    // For a keyboard of ISO type or not.
    explicit CZQXKbVkTranscoder(bool iso);

    // 65535 for a scan code that is not valid.
    std::uint32_t ToVirtualCode(const CZQXKbScanCode& scan) const;
    // The invalid scan code for 256 or more, or a key without an entry.
    CZQXKbScanCode ToScanCode(std::uint32_t virtualKey) const;

private:
    void MapCodes(bool iso);

    std::uint32_t m_toVirtual[256];
    std::uint32_t m_toScan[256];
};
