/*
 * Receives key packets and routes each one to a handler, which drives the keyboard and through it
 * the current injector. A packet is decoded, optionally has its Alt and Command keys swapped, is
 * offered to the filter, and only then dispatched. Injectors are created on demand and stay alive
 * when the method changes. Separately, the host can observe input source changes and report the
 * new layout to a listener.
 */
#include "inputlib/keyboard/ZQXKbHostImpl.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXStrFunc.h"
#include "inputlib/keyboard/ZQXKbLibInfo.h"
#include "macos/InputEvents.h"
#include "macos/NotificationCenter.h"
#include "macos/TextInputSources.h"

namespace {

constexpr char kFacility[] = "ZQXKeyboard";
constexpr char kComponent[] = "CZQXKbHost";

// Left Command and left Option, right Option and right Command.
std::uint32_t SwapTransferCode(std::uint32_t code) {
    switch (code) {
    case 99:
        return 100;
    case 100:
        return 99;
    case 102:
        return 103;
    case 103:
        return 102;
    default:
        return code;
    }
}

// Works on virtual keys as SwapTransferCode does on transfer codes. Key 18 goes to 91 along with
// 164, but 91 comes back as 164, so the generic key turns into the left one.
std::uint32_t SwapVirtualKey(std::uint32_t key) {
    switch (key) {
    case 18:
    case 164:
        return 91;
    case 91:
        return 164;
    case 92:
        return 165;
    case 165:
        return 92;
    default:
        return key;
    }
}

// A layout's identifier and its localized name, which may be any UTF-8.
std::wstring Wide(const std::string& text) {
    // The first call has no buffer and serves to size the string; the second fills it, and the
    // resize trims it to the count returned.
    std::wstring wide(ZQXStrDecodeUTF8(nullptr, 0, text.data(), text.size()), L'\0');
    wide.resize(ZQXStrDecodeUTF8(&wide[0], wide.size(), text.data(), text.size()));
    return wide;
}

}  // namespace

std::unique_ptr<IZQXKbHost> IZQXKbHost::Create() { return Create(macos::inputDevices()); }

std::unique_ptr<IZQXKbHost> IZQXKbHost::Create(std::shared_ptr<macos::IInputDevices> devices) {
    return std::make_unique<CZQXKbHost>(std::move(devices));
}

CZQXKbHostImpl::CZQXKbHostImpl(std::shared_ptr<macos::IInputDevices> devices)
    : m_devices(std::move(devices)) {}

// Each injector is made once and kept, so a pointer handed out earlier stays valid after a switch
// of method. A method other than 0 or 1 gives null.
IZQXKbInjector* CZQXKbHostImpl::GetInjector() {
    if (m_method == 0) {
        if (!m_eventInjector) {
            m_eventInjector = std::make_unique<CZQXKbMacEventInjector>(*m_devices);
        }
        return m_eventInjector.get();
    }
    if (m_method == 1) {
        if (!m_legacyInjector) {
            m_legacyInjector = std::make_unique<CZQXKbMacLegacyInjector>(*m_devices);
        }
        return m_legacyInjector.get();
    }
    return nullptr;
}

IZQXKbKeyboardKeyFilter const* CZQXKbHostImpl::GetKeyFilter() {
    if (!m_filter) {
        m_filter = std::make_unique<CZQXKbMacKeyboardKeyFilter>();
    }
    return m_filter.get();
}

// The keyboard's arguments come from m_impl, so m_impl has to be constructed first; the member
// order in the class ensures it.
CZQXKbHost::CZQXKbHost(std::shared_ptr<macos::IInputDevices> devices)
    : m_impl(std::move(devices)),
      m_keyboard(m_state, m_impl.GetInjector(), m_impl.GetKeyFilter()),
      m_handlers(m_keyboard) {
    ZQXLog(ZQXLOG_INFO, kFacility, kComponent,
           "Created new rcxjruntime instance for the keyboard lib host. RCXJRuntime library version: %hs", "2.5.1.288");
    ZQXKbAppData const& library = KBDLibInfo::GetAppData();
    ZQXLog(ZQXLOG_INFO, kFacility, kComponent,
           "Created new keyboard host instance. ZQXKeyboard library version: %d.%d.%d.%d.", library.major,
           library.minor, library.fix, library.build);
}

CZQXKbHost::~CZQXKbHost() {
    // Held keys are released while the keyboard and injectors still exist.
    ResetKbState();
    // The observer's callback captures this, so it must be removed before the host is gone.
    DisableLayoutDetection();
}

// Asks the injector for the system's modifiers, whereas GetModifiers returns those the keyboard
// library tracks.
CZQXKbModifiers CZQXKbHost::GetOsModifiers() const {
    IZQXKbInjector* injector = m_impl.GetInjector();
    return injector != nullptr ? injector->GetOsModifiers() : CZQXKbModifiers();
}

void CZQXKbHost::SetLegacyKeyInjection(bool legacy) {
    m_impl.SetInjectionMethod(legacy ? 1 : 0);
    // The keyboard holds a plain injector pointer, so it must be given the new one after the
    // method is set.
    m_keyboard.SetInjector(m_impl.GetInjector());
}

CZQXKbEvent CZQXKbHost::GetEventFromTC(std::uint32_t transferCode, bool down) const {
    const CZQXKbScanCode scan = m_transcoder.ToScanCode(transferCode);
    // Going through the virtual key gives the filter an event with both key numbers, as a legacy
    // packet does.
    return CZQXKbEvent::FromVK(m_layout.VirtualKeys(), m_layout.ToVirtualCode(scan), down);
}

bool CZQXKbHost::Filtered(CZQXKbEvent const& event) {
    // The filter sees the modifiers as they were before this key takes effect.
    return m_filter != nullptr && m_filter->FilterEvent(event, m_state.GetModifiers());
}

void CZQXKbHost::HandlePacket(CZQXKbPacket const& packet) {
    const bool down = (packet.action & 1) != 0;
    const std::uint32_t methodBits = packet.action & 6;
    // Bit 16 wins if both source bits are set. Example: action 0x20005 is a press (bit 0) with
    // method bits 4 and source 3, macOS.
    const ZQXOS sourceOs = (packet.action & 0x10000) != 0 ? 0 : (packet.action & 0x20000) != 0 ? 3 : -1;
    const bool swap = m_swapAltCmd;
    // Method bits 2 select the transfer code handler, 4 and 6 the character handler, and 0 falls
    // through to the legacy path below.
    if (methodBits == 2 || methodBits == 4 || methodBits == 6) {
        const std::uint32_t code = swap ? SwapTransferCode(packet.key) : packet.key;
        // The swap comes first, so the filter judges the key that would really be pressed.
        if (Filtered(GetEventFromTC(code, down))) {
            return;
        }
        if (methodBits == 2) {
            m_handlers.HandleKeyInput(code, down);
        } else {
            m_handlers.HandleKeyInput(code, packet.character, packet.modifier, down, sourceOs);
        }
        return;
    }
    const std::uint32_t key = swap ? SwapVirtualKey(packet.key) : packet.key;
    if (Filtered(CZQXKbEvent::FromVK(m_layout.VirtualKeys(), key, down))) {
        return;
    }
    m_handlers.HandleLegacyKeyInput(key, packet.character, packet.modifier, down);
}

// Takes only the scan code and direction, and bypasses both the swap and the filter.
void CZQXKbHost::InjectKbEvent(CZQXKbEvent const& event) { m_keyboard.SetKey(event.m_scan, event.m_down); }

void CZQXKbHost::EnableLayoutDetection() {
    // Dropping an earlier observer first keeps repeated calls from registering two.
    DisableLayoutDetection();
    m_layoutObserver = macos::distributedNotificationCenter().addObserver(
        macos::kTISNotifySelectedKeyboardInputSourceChanged, nullptr,
        [this](const macos::Notification&) { OnInputSourceChanged(); });
}

void CZQXKbHost::DisableLayoutDetection() {
    // Id 0 means no observer, which makes repeated calls harmless.
    if (m_layoutObserver != 0) {
        macos::distributedNotificationCenter().removeObserver(m_layoutObserver);
        m_layoutObserver = 0;
    }
}

void CZQXKbHost::OnInputSourceChanged() {
    const auto source = macos::currentKeyboardLayoutInputSource();
    if (!source || m_listener == nullptr) {
        return;
    }
    m_listener->OnLayoutChanged(Wide(source->id), Wide(source->localizedName));
}
