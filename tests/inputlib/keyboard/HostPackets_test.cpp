// Key packets through the terminal input server and the keyboard host on
// the U.S. layout, as the recording input devices receive them.
#include "KeyboardFixture.h"

#include "inputlib/input/ZQXInputServer.h"
#include "inputlib/keyboard/ZQXKbHostImpl.h"

namespace {

using testsupport::KeyboardTest;

// Sends key packets to a running server and compares the key events that reach the recording
// devices. The server is built on the devices the base fixture installs, and packet() returns only
// once its packet has been handled, so keys() and keyEvents() can be read straight after it. Most
// packets carry transfer codes, while down() and up() take Mac key codes: 65 goes in and key 0
// comes out. Two tests also drive a keyboard host of their own directly, with no queue in between.
constexpr std::uint32_t kNoCode = 0xFFFFFFFF;
// The lowest bit tells press from release: 5 and 4, 3 and 2, and the bare 1 and 0 of the legacy
// virtual keys. kFromMac is ORed on top and leaves that bit alone.
constexpr std::uint32_t kCharDown = 5;
constexpr std::uint32_t kCharUp = 4;
constexpr std::uint32_t kCodeDown = 3;
constexpr std::uint32_t kCodeUp = 2;
constexpr std::uint32_t kFromMac = 0x20000;

class HostPackets : public KeyboardTest {
protected:
    HostPackets() {
        clock.advanceMilliseconds(60000);
        server.reset(new CZQXTerminalInputServer(IZQXKbHost::Create(devices), devices));
        server->Start();
    }

    // Queues the packet and waits until the input thread has handled it.
    void packet(std::uint32_t action, std::uint32_t key, std::uint32_t character = 0, std::uint32_t modifier = 0) {
        // A failed ASSERT here leaves only packet(); the calling test runs on.
        ASSERT_EQ(server->GenerateKeyboardEvent(CZQXKeyboardEventArgs(action, key, character, modifier)), ZQX_S_OK);
        // A wheel event of no amount posts nothing: it only marks the queue.
        ASSERT_EQ(server->GenerateMouseEvent(
                      CZQXMouseEventArgs(0, 0, CZQXMouseEventArgs::WHEEL, CZQXMouseEventArgs::NONE, true)),
                  ZQX_S_OK);
    }

    // Destroyed before the base fixture's devices, run loop and clock, since derived members go
    // first.
    std::unique_ptr<CZQXTerminalInputServer> server;
};

TEST_F(HostPackets, CharactersGoThroughTheirKeysWithShiftOnlyWhenNeeded) {
    packet(kCharDown, 65, 'A');
    // The added Shift (56) is released right after the press of key 0, not held until the letter's
    // own release.
    EXPECT_EQ(keys(), (std::vector<Key>{down(56), down(0), up(56)}));
    packet(kCharUp, 65, 'A');
    EXPECT_EQ(keys().back(), up(0));

    // A Shift the technician holds stays; no left Shift comes in between.
    devices->clearPosted();
    packet(kCodeDown, 92);
    packet(kCharDown, 65, 'A', 1);
    packet(kCharUp, 65, 'A', 1);
    packet(kCodeUp, 92);
    EXPECT_EQ(keys(), (std::vector<Key>{down(60), down(0), up(0), up(60)}));
    EXPECT_TRUE(devices->keysHeld().empty());
}

TEST_F(HostPackets, CommandShortcutsTakeTheHotKeyPath) {
    server->LegacySwapAltCmdKeys(false);
    packet(kCodeDown, 99);
    packet(kCharDown, 84, 'c');
    packet(kCharUp, 84, 'c');
    packet(kCodeUp, 99);
    EXPECT_EQ(keys(), (std::vector<Key>{down(55), down(8), up(8), up(55)}));
    // Index 1 is the press of key 8, so the flags are checked on the letter, not on Command's own
    // event.
    EXPECT_EQ(keyEvents()[1].flags, 0x00100008u);
}

TEST_F(HostPackets, KeypadKeysWithoutCharacterAreNavigationUnlessFromAMac) {
    struct Case {
        const char* name;
        std::uint32_t action;
        std::uint32_t code;
        std::vector<Key> posted;
    };
    // Without a character, code 61 gives key 126 rather than the 91 of the transfer table, and
    // code 60 gives 115 rather than 89.
    const std::vector<Case> cases = {
        {"keypad 8", kCharDown, 61, {down(126)}},
        {"keypad 7", kCharDown, 60, {down(115)}},
        {"keypad 5", kCharDown, 78, {}},
        {"Num Lock", kCharDown, 112, {}},
        {"Num Lock from a Mac", kCharDown | kFromMac, 112, {down(71)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices->clearPosted();
        packet(c.action, c.code);
        EXPECT_EQ(keys(), c.posted);
        // Clearing the lowest bit makes the matching release, 0x20005 becoming 0x20004, so no key
        // stays held into the next case.
        packet(c.action & ~1u, c.code);
    }
}

TEST_F(HostPackets, CapsLockTogglesTheHidStateAndTheSwapTurnsCommandIntoOption) {
    packet(kCodeDown, 64);
    packet(kCodeUp, 64);
    EXPECT_TRUE(devices->capsLockState());
    EXPECT_TRUE(keys().empty());

    // The server starts with the swap on.
    packet(kCharDown, 99);
    // Code 99 is key 55 in the transfer table; the swap makes it 58.
    EXPECT_EQ(keys(), (std::vector<Key>{down(58)}));
    packet(kCharUp, 99);
}

TEST_F(HostPackets, CharactersWithoutAKeyGoAsUnicodeEventsWhole) {
    struct Case {
        const char* name;
        std::uint32_t character;
        std::u16string units;
    };
    for (const Case& c : {Case{"e acute", 0xE9, u"\u00E9"}, Case{"CJK", 0x4E2D, u"\u4E2D"},
                          Case{"emoji", 0x1F600, u"\U0001F600"}}) {
        SCOPED_TRACE(c.name);
        devices->clearPosted();
        packet(kCharDown, kNoCode, c.character);
        const auto events = keyEvents();
        // The single down packet yields both press and release. The emoji's two UTF-16 units must
        // arrive together in the first event.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].unicode, c.units);
        EXPECT_EQ(events[1].type, macos::kCGEventKeyUp);
    }
}

TEST_F(HostPackets, LegacyVirtualKeysAndTheEventFilter) {
    packet(1, 16);
    packet(0, 16);
    packet(1, 13, 13);
    packet(0, 13, 13);
    EXPECT_EQ(keys(), (std::vector<Key>{down(56), up(56), down(36), up(36)}));

    struct Swallow : IZQXKbEventFilter {
        bool FilterEvent(CZQXKbEvent const& event, CZQXKbModifiers const&) override {
            seen = event.m_scan.Value();
            return true;
        }
        std::uint32_t seen = 0;
    } swallow;
    CZQXKbHost host(devices);
    host.SetKbEventFilter(&swallow);
    devices->clearPosted();
    // HandlePacket runs on this thread, so the result is there on return. The filter sees the Mac
    // key code, 6 for transfer code 82, and returning true keeps the event from being posted.
    host.HandlePacket({kCodeDown, 82, 0, 0});
    EXPECT_EQ(swallow.seen, 6u);
    EXPECT_TRUE(keys().empty());
}

TEST_F(HostPackets, TheLegacyInjectorPostsUntaggedKeysAndNoCharacters) {
    CZQXKbHost host(devices);
    host.SetLegacyKeyInjection(true);
    host.HandlePacket({kCodeDown, 99, 0, 0});
    host.HandlePacket({kCharDown, kNoCode, 0xE9, 0});
    // What the window server holds, read back as the library's modifiers.
    EXPECT_EQ(host.GetOsModifiers().Value(), std::uint32_t{CZQXKbModifiers::LMeta});
    host.ResetKbState();
    const auto events = keyEvents();
    // Two events are Command's press and the release from ResetKbState; the character 0xE9 added
    // none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, 55);
    EXPECT_EQ(events[0].sourceUserData, 0);
    EXPECT_EQ(events[1].type, macos::kCGEventKeyUp);
}

TEST_F(HostPackets, ReleasingButtonsOrDestroyingTheServerLeavesNoKeyHeld) {
    packet(kCodeDown, 80);
    packet(kCodeDown, 65);
    EXPECT_EQ(devices->keysHeld().size(), 2u);
    EXPECT_TRUE(server->ReleaseAllRemotelyPressedButtons());
    // Read with no marker packet in between, so the release must be complete when the call
    // returns.
    EXPECT_TRUE(devices->keysHeld().empty());

    packet(kCodeDown, 98);
    packet(kCodeDown, 46);
    // Nothing released keys 59 and 14 beforehand, so destruction itself has to.
    server.reset();
    EXPECT_TRUE(devices->keysHeld().empty());
}

}  // namespace
