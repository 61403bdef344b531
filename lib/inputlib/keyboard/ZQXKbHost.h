#pragma once

// The keyboard host: the keyboard library's entry. It decodes the terminal
// input server's key packets, applies the Alt/Cmd swap, offers each key to
// an optional event filter and dispatches it to the handler of its method.

#include "inputlib/keyboard/ZQXKbCodes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace macos {
class IInputDevices;
}

// A key packet: the four words of a remote keyboard event. Action bit 0 is
// "down", bits 1 and 2 the method, bits 16 and 17 the source system.
struct CZQXKbPacket {
    std::uint32_t action = 0;
    std::uint32_t key = 0;
    std::uint32_t character = 0;
    std::uint32_t modifier = 0;
};

class IZQXKbEventFilter {
public:
    virtual ~IZQXKbEventFilter() = default;
    // True swallows the key.
    virtual bool FilterEvent(CZQXKbEvent const& event, CZQXKbModifiers const& modifiers) = 0;
};

class IZQXKbLayoutChangeListener {
public:
    virtual ~IZQXKbLayoutChangeListener() = default;
    virtual void OnLayoutChanged(std::wstring const& id, std::wstring const& localizedName) = 0;
};

class IZQXKbHost {
public:
    // The host over the process's input devices.
    static std::unique_ptr<IZQXKbHost> Create();
    static std::unique_ptr<IZQXKbHost> Create(std::shared_ptr<macos::IInputDevices> devices);

    virtual void HandlePacket(CZQXKbPacket const& packet) = 0;
    virtual ~IZQXKbHost() = default;
    virtual void InjectKbEvent(CZQXKbEvent const& event) = 0;
    virtual void SetKbEventFilter(IZQXKbEventFilter* filter) = 0;
    // Releases every key the library holds down.
    virtual void ResetKbState() = 0;
    virtual CZQXKbModifiers GetModifiers() const = 0;
    virtual CZQXKbModifiers GetOsModifiers() const = 0;
    virtual void SetModifiers(CZQXKbModifiers const& modifiers) = 0;
    virtual void LegacySwapAltCmdKeys(bool swap) = 0;
    virtual void SetRawScancodeMode(bool raw) = 0;
    virtual void SetLegacyKeyInjection(bool legacy) = 0;
    virtual void EnableLayoutDetection() = 0;
    virtual void DisableLayoutDetection() = 0;
    virtual void SetLayoutChangeListener(IZQXKbLayoutChangeListener& listener) = 0;
};
