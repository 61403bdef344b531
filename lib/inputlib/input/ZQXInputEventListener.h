#pragma once

// Watches the local keyboards: whether a key is held down (the last key value
// of any keyboard decides) and when a local key last changed.

#include <atomic>
#include <cstdint>
#include <memory>

namespace macos {
class IInputDevices;
class ILocalKeyboardWatch;
}  // namespace macos

class CZQXInputEventListenerImpl {
public:
    // Without a keyboard watch the listener stays passive.
    explicit CZQXInputEventListenerImpl(macos::IInputDevices& devices);
    ~CZQXInputEventListenerImpl();

    bool IsLocalKeyHeldDown() const { return m_keyHeldDown.load(); }
    // 0 until a local key changed.
    std::uint64_t GetLastLocalKeyPressTime() const { return m_lastKeyTime.load(); }

private:
    void OnKeyValue(bool down);

    std::atomic<bool> m_keyHeldDown{false};
    std::atomic<std::uint64_t> m_lastKeyTime;
    std::unique_ptr<macos::ILocalKeyboardWatch> m_watch;
};
