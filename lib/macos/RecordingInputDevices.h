#pragma once

#include "macos/InputEvents.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace macos {

// Input devices that keep what is posted instead of driving a window server:
// every posted event with its posting level, the cursor (moved by posted
// mouse events, held to the main display), the buttons and keys held down,
// and the Caps Lock state. Posted mouse events reach the event taps as they
// would on the Mac; a test adds "local" movement and local keys. Safe to use
// from any thread; a waiter can wait for posted events.
class RecordingInputDevices : public IInputDevices {
public:
    struct Posted {
        InputEvent event;
        EventTapLocation location = EventTapLocation::Hid;
    };

    explicit RecordingInputDevices(double width = 1920, double height = 1080);
    ~RecordingInputDevices() override;

    void post(const InputEvent& event, EventTapLocation location) override;
    std::unique_ptr<IEventTap> createListenOnlyTap(std::uint64_t mask, TapCallback callback) override;
    CGPoint mouseLocation() const override;
    double mainDisplayHeight() const override;
    std::unique_ptr<ILocalKeyboardWatch> watchLocalKeyboard(KeyValueCallback callback) override;
    std::uint32_t currentKeyModifiers() const override;
    HidOpenResult openHidSystem() override;
    bool postKeyboardEvent(std::uint16_t keyCode, bool down) override;

    // The HID system's Caps Lock state, which the local user may change too.
    bool capsLockState() const;
    void setCapsLockState(bool on);
    // The HID system fails to open at that step with that error (empty: it
    // opens), and its lock-state calls fail or work.
    void failHidOpen(std::optional<HidOpenStep> step, int error = 0);
    void failHidLockState(bool fail);
    // How many times the HID system was opened.
    int hidOpens() const;
    // The old posting call reports failure (it still records nothing).
    void failKeyboardPosting(bool fail);

    // What was posted, oldest first; forgetting it leaves the cursor, buttons
    // and keys as they are.
    std::vector<Posted> posted() const;
    void clearPosted();
    // True once the predicate holds on the events posted so far.
    bool waitUntil(const std::function<bool(const std::vector<Posted>&)>& predicate,
                   std::chrono::milliseconds timeout) const;

    // The cursor in the events' space (top left origin).
    CGPoint cursor() const;
    // Button numbers and Mac key codes held down by posted events.
    std::set<std::uint32_t> buttonsHeld() const;
    std::set<std::uint16_t> keysHeld() const;

    // The local user moves the mouse: the cursor goes there and every tap
    // sees an untagged move; returns once the taps have run their callbacks.
    void moveLocally(double x, double y);
    // The local user presses or releases a key of a local keyboard.
    void localKey(bool down);
    // Whether taps and keyboard watches can be had (both yes at first).
    void setTapPermitted(bool permitted);
    void setKeyboardWatchAvailable(bool available);
    // The taps that run now.
    std::size_t tapCount() const;

private:
    class Tap;
    class KeyboardWatch;
    class HidConnection;
    friend class Tap;
    friend class KeyboardWatch;
    friend class HidConnection;

    void deliver(const InputEvent& event, bool waitForDelivery);
    void forgetTap(Tap* tap);
    void forgetWatch(KeyboardWatch* watch);

    const double _width;
    const double _height;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Posted> _posted;
    CGPoint _cursor;
    std::set<std::uint32_t> _buttons;
    std::set<std::uint16_t> _keys;
    bool _capsLock = false;
    std::optional<HidOpenStep> _hidOpenFailure;
    int _hidOpenError = 0;
    bool _hidLockStateFails = false;
    int _hidOpens = 0;
    bool _keyboardPostingFails = false;
    bool _tapPermitted = true;
    bool _watchAvailable = true;
    std::vector<Tap*> _taps;
    std::vector<KeyboardWatch*> _watches;
};

}  // namespace macos
