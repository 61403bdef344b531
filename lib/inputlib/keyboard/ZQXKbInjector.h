#pragma once

// The injectors turn the library's keys into macOS input: a key of a Mac
// key code with its modifier flags, or a character no key produces. Caps
// Lock is never posted as a key: it is toggled in the HID system.

#include "inputlib/keyboard/ZQXKbCodes.h"

#include <cstdint>

namespace macos {
class IInputDevices;
}
class CZQXKbLayout;

class IZQXKbInjector {
public:
    virtual ~IZQXKbInjector() = default;
    virtual bool Inject(CZQXKbScanCode const& scan, bool down, CZQXKbModifiers const& modifiers) = 0;
    virtual bool InjectVirtualKey(CZQXKbLayout const& layout, unsigned short virtualKey, bool down,
                                  CZQXKbModifiers const& modifiers) = 0;
    virtual bool InjectUnicode(wchar_t character, bool down, CZQXKbModifiers const& modifiers) = 0;
    virtual CZQXKbModifiers GetOsModifiers() const = 0;
};

class CZQXKbMacInjector : public IZQXKbInjector {
public:
    explicit CZQXKbMacInjector(macos::IInputDevices& devices) : m_devices(devices) {}
    bool InjectVirtualKey(CZQXKbLayout const& layout, unsigned short virtualKey, bool down,
                          CZQXKbModifiers const& modifiers) override;
    CZQXKbModifiers GetOsModifiers() const override;

    // The CoreGraphics flags of the modifiers (generic and device bits).
    static std::uint64_t GetEventFlagsFromModifiers(CZQXKbModifiers const& modifiers);

protected:
    // Caps Lock toggles on its press; true when the scan code was Caps Lock.
    bool HandleCapsLock(CZQXKbScanCode const& scan, bool down);

    macos::IInputDevices& m_devices;
};

// Posts key events of the HID system state, marked with the injection tag.
class CZQXKbMacEventInjector : public CZQXKbMacInjector {
public:
    using CZQXKbMacInjector::CZQXKbMacInjector;
    bool Inject(CZQXKbScanCode const& scan, bool down, CZQXKbModifiers const& modifiers) override;
    // A press posts the press and the release; a character beyond the
    // basic plane goes as its surrogate pair in one event.
    bool InjectUnicode(wchar_t character, bool down, CZQXKbModifiers const& modifiers) override;

private:
    std::uint64_t Flags(CZQXKbModifiers const& modifiers);
};

// The old keyboard posting call: key code and direction only, no tag; it
// reports whether the call succeeded.
class CZQXKbMacLegacyInjector : public CZQXKbMacInjector {
public:
    using CZQXKbMacInjector::CZQXKbMacInjector;
    bool Inject(CZQXKbScanCode const& scan, bool down, CZQXKbModifiers const& modifiers) override;
    bool InjectUnicode(wchar_t, bool, CZQXKbModifiers const&) override { return false; }
};
