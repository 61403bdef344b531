#pragma once

// The HID system's Caps Lock for the whole process: Caps Lock is never
// posted as a key but toggled in the HID system, and its state is read there
// for the modifier flags and the layout. One hidden part per process, made
// on first use from the process's input devices and kept until the process
// ends, holds the HID connection and the last state seen; without a
// connection Caps Lock lives in that cached state alone.

#include <cstdint>

class CZQXKbState;

class CZQXKbMacHelper {
public:
    CZQXKbMacHelper() = delete;

    // The HID system's state, or the cached one when it cannot be read.
    static bool IsCapsLockOn();
    // A Caps Lock press.
    static void ToggleCapsLock(CZQXKbState* state);
    // Caps Lock (57) toggles on its press and ignores its release; any other
    // Mac key code is posted with the flags of the key state (none without
    // one), and a Command release is followed by a move of the cursor to
    // where it is, which makes the release take effect.
    static void ExecuteScancodeInput(std::uint16_t keyCode, bool down, CZQXKbState* state);

    // Tests only: the next use makes the hidden part anew, from the
    // process's input devices of that moment.
    static void ForgetForTests();
};
