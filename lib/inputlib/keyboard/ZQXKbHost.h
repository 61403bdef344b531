#pragma once

// The keyboard host: the keyboard library's entry, which turns the terminal
// input server's key packets into injected keys.

#include <cstdint>
#include <memory>

// A key packet: the four words of a remote keyboard event. Action bit 0 is
// "down", bits 1 and 2 the method, bits 16 and 17 the source system.
struct CZQXKbPacket {
    std::uint32_t action = 0;
    std::uint32_t key = 0;
    std::uint32_t character = 0;
    std::uint32_t modifier = 0;
};

class IZQXKbHost {
public:
    // The library's host; null while this build has no keyboard library.
    static std::unique_ptr<IZQXKbHost> Create();

    virtual void HandlePacket(CZQXKbPacket const& packet) = 0;
    virtual ~IZQXKbHost() = default;
    // Releases every key the library holds down.
    virtual void ResetKbState() = 0;
    virtual void LegacySwapAltCmdKeys(bool swap) = 0;
    virtual void SetRawScancodeMode(bool raw) = 0;
};
