#pragma once

#include "inputlib/keyboard/ZQXKbMacHelper.h"
#include "macos/InputEvents.h"
#include "macos/RecordingInputDevices.h"
#include "macos/TextInputSources.h"
#include "support/macos/VirtualRunLoop.h"
#include "inputlib/ManualUptimeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The runtime, recording input devices, and the main run loop on virtual
// time (where input-source changes are announced); the U.S. source is
// selected again at the end.
class KeyboardTest : public ::testing::Test {
public:
    struct Key {
        std::uint32_t type;
        std::uint16_t keyCode;
        bool operator==(const Key& other) const { return type == other.type && keyCode == other.keyCode; }
    };

protected:
    // Caps Lock lives in the process's HID system: these devices' for the
    // test, made anew for each.
    KeyboardTest() {
        macos::useInputDevices(devices);
        CZQXKbMacHelper::ForgetForTests();
    }
    ~KeyboardTest() override {
        macos::selectInputSource(macos::kUSInputSource);
        loop.runPending();
        CZQXKbMacHelper::ForgetForTests();
        macos::useInputDevices(nullptr);
    }

    void select(const char* source) {
        ASSERT_TRUE(macos::selectInputSource(source));
        loop.runPending();
    }

    static Key down(std::uint16_t code) { return {macos::kCGEventKeyDown, code}; }
    static Key up(std::uint16_t code) { return {macos::kCGEventKeyUp, code}; }

    // The key events posted so far, in order.
    std::vector<Key> keys() const {
        std::vector<Key> result;
        for (const auto& posted : devices->posted()) {
            if (posted.event.type == macos::kCGEventKeyDown || posted.event.type == macos::kCGEventKeyUp) {
                result.push_back({posted.event.type, posted.event.keyCode});
            }
        }
        return result;
    }
    std::vector<macos::InputEvent> keyEvents() const {
        std::vector<macos::InputEvent> result;
        for (const auto& posted : devices->posted()) {
            if (posted.event.type == macos::kCGEventKeyDown || posted.event.type == macos::kCGEventKeyUp) {
                result.push_back(posted.event);
            }
        }
        return result;
    }

    ManualUptimeClock clock;
    ScopedRuntime runtime;
    VirtualRunLoop loop;
    ScopedApplicationRunLoop installed{loop};
    std::shared_ptr<macos::RecordingInputDevices> devices = std::make_shared<macos::RecordingInputDevices>();
};

inline std::ostream& operator<<(std::ostream& out, const KeyboardTest::Key& key) {
    return out << (key.type == macos::kCGEventKeyDown ? "down " : "up ") << key.keyCode;
}

}  // namespace testsupport
