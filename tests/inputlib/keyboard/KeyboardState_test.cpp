// The keyboard: filters, modifier changes, the release of every held key,
// and the event injector's flags, tag and Caps Lock.
#include "KeyboardFixture.h"

#include "inputlib/input/ZQXInjectionTag.h"
#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"

namespace {

using testsupport::KeyboardTest;

// Drives one CZQXKbKeyboard against the fixture's simulated devices and compares the events that
// come out with the exact expected list. A SetKey, SetModifiers or InjectUnicode call passes
// through the filter, the injector and then `devices`, while `state` records which keys are down.
// Events pile up in `devices` until clearPosted, so a test that wants only the latest ones must
// clear first. Some tests also question a filter directly, with a key state of their own.
class KeyboardState : public KeyboardTest {
protected:
    CZQXKbMacEventInjector injector{*devices};
    CZQXKbMacKeyboardKeyFilter filter;
    CZQXKbState state;
    // Declared last because it is given the three members above: they exist before it is
    // constructed and are destroyed after it.
    CZQXKbKeyboard keyboard{state, &injector, &filter};

    // Brings the keyboard to exactly these modifiers and drops the events that took, so the next
    // keys() shows only what the test does afterwards. hold(0) releases them all.
    void hold(std::uint32_t bits) {
        keyboard.SetModifiers(CZQXKbModifiers(bits));
        devices->clearPosted();
    }
};

TEST_F(KeyboardState, FiltersRefuseSecondLockAndModifierPressesAndInvalidCodes) {
    keyboard.SetKey(CZQXKbScanCode::LShift, true);
    keyboard.SetKey(CZQXKbScanCode::LShift, true);
    keyboard.SetKey(CZQXKbScanCode(0), true);
    keyboard.SetKey(CZQXKbScanCode(0), true);
    keyboard.SetKey(CZQXKbScanCode(300), true);
    keyboard.SetKey(CZQXKbScanCode(), true);
    // Six calls leave three events. The second press of shift is dropped, but the second press of
    // key 0 is posted again, so an ordinary key can repeat while held. Code 300 and the default
    // code post nothing.
    EXPECT_EQ(keys(), (std::vector<Key>{down(56), down(0), down(0)}));

    // Caps Lock: the base rule on its own state.
    CZQXKbKeyboardKeyFilter base;
    // A separate state with both keys already down, so each question below is about a second press
    // or a release.
    CZQXKbState locks;
    locks.SetKeyState(CZQXKbScanCode::CapsLock, true);
    locks.SetKeyState(CZQXKbScanCode::LShift, true);
    EXPECT_TRUE(base.PreventInjection(locks, CZQXKbScanCode::CapsLock, true));
    EXPECT_FALSE(base.PreventInjection(locks, CZQXKbScanCode::CapsLock, false));
    // The base filter lets a repeated shift press through; refusing it is the Mac filter's
    // addition, as the next line shows with the same state.
    EXPECT_FALSE(base.PreventInjection(locks, CZQXKbScanCode::LShift, true));
    EXPECT_TRUE(filter.PreventInjection(locks, CZQXKbScanCode::LShift, true));
    EXPECT_TRUE(base.PreventInjection(locks, CZQXKbScanCode(300), false));
}

TEST_F(KeyboardState, SetModifiersReleasesTheUnwantedBeforePressingTheWanted) {
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t to;
        std::vector<Key> posted;
    };
    // A modifier present in both sets gets no event: going from shift and control to shift posts
    // only up(59). Left and right are separate bits, so changing sides is a release and a press.
    const std::vector<Case> cases = {
        {"shift to control", CZQXKbModifiers::LShift, CZQXKbModifiers::LCtrl, {up(56), down(59)}},
        {"shift and control to shift", CZQXKbModifiers::LShift | CZQXKbModifiers::LCtrl, CZQXKbModifiers::LShift,
         {up(59)}},
        {"none to option and command", 0, CZQXKbModifiers::LAlt | CZQXKbModifiers::RMeta, {down(58), down(54)}},
        {"right shift to left shift", CZQXKbModifiers::RShift, CZQXKbModifiers::LShift, {up(60), down(56)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hold(c.from);
        keyboard.SetModifiers(CZQXKbModifiers(c.to));
        EXPECT_EQ(keys(), c.posted);
        EXPECT_EQ(keyboard.GetModifiers().Value(), c.to);
        // The cases share one keyboard, so each must leave nothing held for the next.
        hold(0);
    }
}

TEST_F(KeyboardState, ResetReleasesEveryHeldKey) {
    keyboard.SetKey(CZQXKbScanCode(0), true);
    keyboard.SetKey(CZQXKbScanCode::LShift, true);
    keyboard.ResetKbState();
    EXPECT_TRUE(devices->keysHeld().empty());
    EXPECT_FALSE(state.IsKeyDown(CZQXKbScanCode(0)));
    EXPECT_FALSE(keyboard.IsModifierDown());
    // Two presses come first, then two releases at indexes 2 and 3. Their key codes are left
    // unchecked, so the release order is free.
    const auto posted = keys();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[2].type, macos::kCGEventKeyUp);
    EXPECT_EQ(posted[3].type, macos::kCGEventKeyUp);
}

TEST_F(KeyboardState, KeyEventsCarryTheFlagsAfterTheirOwnChangeAndTheTag) {
    keyboard.SetKey(CZQXKbScanCode::LShift, true);
    keyboard.SetKey(CZQXKbScanCode(0), true);
    keyboard.SetKey(CZQXKbScanCode(0), false);
    keyboard.SetKey(CZQXKbScanCode::LShift, false);
    const auto events = keyEvents();
    ASSERT_EQ(events.size(), 4u);
    // Shift's own press already carries the shift flags, key 0 carries them both ways, and shift's
    // own release carries 0 because the modifier is gone by then.
    const std::uint64_t expected[] = {0x00020002, 0x00020002, 0x00020002, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].flags, expected[i]) << "event " << i;
        EXPECT_EQ(events[i].sourceUserData, ZQX_INJECTION_TAG);
    }
    EXPECT_EQ(CZQXKbMacInjector::GetEventFlagsFromModifiers(CZQXKbModifiers(CZQXKbModifiers::RCtrl |
                                                                             CZQXKbModifiers::LMeta)),
              0x00042000u | 0x00100008u);
}

TEST_F(KeyboardState, CapsLockTogglesTheHidStateWithoutAKeyEvent) {
    keyboard.SetKey(CZQXKbScanCode::CapsLock, true);
    EXPECT_TRUE(devices->capsLockState());
    // A release leaves the lock as it is; only presses turn it, so the sequence here goes on, on,
    // off.
    keyboard.SetKey(CZQXKbScanCode::CapsLock, false);
    EXPECT_TRUE(devices->capsLockState());
    keyboard.SetKey(CZQXKbScanCode::CapsLock, true);
    EXPECT_FALSE(devices->capsLockState());
    EXPECT_TRUE(keys().empty());
    // While it is on, every key event says so.
    keyboard.SetKey(CZQXKbScanCode::CapsLock, false);
    keyboard.SetKey(CZQXKbScanCode::CapsLock, true);
    keyboard.SetKey(CZQXKbScanCode(0), true);
    EXPECT_EQ(keyEvents().back().flags, macos::kCGEventFlagMaskAlphaShift);
}

TEST_F(KeyboardState, UnicodeGoesAsOnePressAndReleaseWithSurrogatePairsWhole) {
    struct Case {
        wchar_t character;
        std::u16string units;
    };
    // The last character lies above U+FFFF, so it takes two UTF-16 units, D83D and DE00, and both
    // must travel in the same event.
    for (const Case& c : {Case{L'\u00E9', u"\u00E9"}, Case{L'\u4E2D', u"\u4E2D"},
                         Case{static_cast<wchar_t>(0x1F600), u"\U0001F600"}}) {
        devices->clearPosted();
        // One call with the down argument true yields both the press and the release.
        keyboard.InjectUnicode(c.character, true);
        const auto events = keyEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, macos::kCGEventKeyDown);
        EXPECT_EQ(events[1].type, macos::kCGEventKeyUp);
        for (const auto& event : events) {
            EXPECT_EQ(event.keyCode, 0);
            EXPECT_EQ(event.unicode, c.units);
        }
    }
}

TEST_F(KeyboardState, WithoutAnInjectorNothingChanges) {
    CZQXKbKeyboard bare(state, nullptr, &filter);
    bare.SetKey(CZQXKbScanCode(0), true);
    // With no injector to post the press, the key must not be recorded as down either, or the
    // state would claim a key the system never saw.
    EXPECT_FALSE(state.IsKeyDown(CZQXKbScanCode(0)));
    EXPECT_TRUE(devices->posted().empty());
}

}  // namespace
