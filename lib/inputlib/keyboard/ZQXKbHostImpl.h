/*
 * Ties the keyboard library's parts into one host object. CZQXKbHostImpl supplies the injector and
 * key filter, the keyboard applies key changes through them to the state it shares with the host,
 * and the handlers drive the keyboard. The parts refer to one another, so the declaration order of
 * the members matters both for construction and for destruction.
 */
#pragma once

#include "inputlib/keyboard/ZQXKbHandlers.h"
#include "inputlib/keyboard/ZQXKbHost.h"
#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"
#include "inputlib/keyboard/ZQXKbLayout.h"
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include <atomic>
#include <memory>

// The platform part: the injectors and the key filter, each made on first
// use, and the injection method (0 event injector, 1 legacy).
class CZQXKbHostImpl {
public:
    explicit CZQXKbHostImpl(std::shared_ptr<macos::IInputDevices> devices);

    IZQXKbInjector* GetInjector();
    IZQXKbKeyboardKeyFilter const* GetKeyFilter();
    // Affects only the next GetInjector call; a keyboard already using an injector must be handed
    // the new one.
    void SetInjectionMethod(std::uint32_t method) { m_method = method; }

private:
    // Declared ahead of the injectors, which are built on the devices, so it is destroyed after
    // them.
    std::shared_ptr<macos::IInputDevices> m_devices;
    std::unique_ptr<CZQXKbMacEventInjector> m_eventInjector;
    std::unique_ptr<CZQXKbMacLegacyInjector> m_legacyInjector;
    std::unique_ptr<CZQXKbMacKeyboardKeyFilter> m_filter;
    std::uint32_t m_method = 0;
};

class CZQXKbHost : public IZQXKbHost {
public:
    explicit CZQXKbHost(std::shared_ptr<macos::IInputDevices> devices);
    ~CZQXKbHost() override;

    void HandlePacket(CZQXKbPacket const& packet) override;
    void InjectKbEvent(CZQXKbEvent const& event) override;
    // The filter is not owned: it must outlive its use here, and null turns filtering off.
    void SetKbEventFilter(IZQXKbEventFilter* filter) override { m_filter = filter; }
    void ResetKbState() override { m_keyboard.ResetKbState(); }
    CZQXKbModifiers GetModifiers() const override { return m_keyboard.GetModifiers(); }
    CZQXKbModifiers GetOsModifiers() const override;
    void SetModifiers(CZQXKbModifiers const& modifiers) override { m_keyboard.SetModifiers(modifiers); }
    void LegacySwapAltCmdKeys(bool swap) override { m_swapAltCmd = swap; }
    void SetRawScancodeMode(bool raw) override { m_handlers.SetRawScancodeMode(raw); }
    void SetLegacyKeyInjection(bool legacy) override;
    void EnableLayoutDetection() override;
    void DisableLayoutDetection() override;
    // Only the address is kept, so the listener must stay alive while layout detection is on.
    void SetLayoutChangeListener(IZQXKbLayoutChangeListener& listener) override { m_listener = &listener; }

    CZQXKbLayout& Layout() { return m_layout; }

private:
    CZQXKbEvent GetEventFromTC(std::uint32_t transferCode, bool down) const;
    bool Filtered(CZQXKbEvent const& event);
    void OnInputSourceChanged();

    // Mutable because the const GetOsModifiers may have to create the injector on first use.
    mutable CZQXKbHostImpl m_impl;
    // State, keyboard and handlers must stay in this order, since each is passed to the next one's
    // constructor.
    CZQXKbState m_state;
    CZQXKbKeyboard m_keyboard;
    CZQXKbHostLegacyHandler m_handlers;
    IZQXKbEventFilter* m_filter = nullptr;
    // Used to build the events for the filter; the handlers have a layout of their own.
    CZQXKbLayout m_layout;
    CZQXKbTranscoder m_transcoder;
    std::atomic<bool> m_swapAltCmd{false};
    IZQXKbLayoutChangeListener* m_listener = nullptr;
    std::uint64_t m_layoutObserver = 0;
};
