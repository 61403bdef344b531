// What the keyboard library logs and how: the host's identity, refused
// transfer codes, and Caps Lock in the process's HID system (one connection
// per process, the warnings of one that cannot be opened, the cached state
// when the system cannot be read), with the old posting call's result.
#include "KeyboardFixture.h"

#include "inputlib/RecordingLogWriter.h"
#include "inputlib/keyboard/ZQXKbHost.h"
#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbKeyboard.h"
#include "inputlib/keyboard/ZQXKbLibInfo.h"
#include "inputlib/keyboard/ZQXKbMacHelper.h"
#include "macos/SystemVersion.h"

#include <algorithm>

namespace {

using testsupport::KeyboardTest;

// Installs a logger that records its lines in memory, then checks both the keyboard library's
// messages and the effects on the simulated devices. Tests go in through hosts, through the static
// CZQXKbMacHelper calls or through the legacy injector, and read the log back by category and
// facility. The logger pointer, the system version and the helper's HID connection with its cached
// Caps Lock are shared by the whole process. They therefore have to be set up, restored or
// forgotten explicitly, or one case would affect the next.
class LoggedKeyboard : public KeyboardTest {
protected:
    LoggedKeyboard() {
        EXPECT_TRUE(logger.RegisterWriter(new testsupport::RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8)));
        // Library code logs through this global pointer, so it must be set before a test creates a
        // host or calls the helper.
        g_pZQXLogger = &logger;
    }
    ~LoggedKeyboard() override {
        // This body runs before the members are destroyed, so the global never points at a dead
        // logger, not even during the base fixture's teardown.
        g_pZQXLogger = nullptr;
        // Undoes the version that the 10.5.8 test sets; it is global and would otherwise carry
        // over into later tests.
        macos::setSystemVersion(macos::SystemVersion{});
    }

    // The messages of the lines of that category and facility.
    std::vector<std::string> messages(const std::string& category, const std::string& facility) {
        // For the Caps Lock warnings this is " - CZQXKeyboard - MacHelper - ". Whatever precedes
        // it in the line is ignored, and the message is what follows.
        const std::string mark = " - " + category + " - " + facility + " - ";
        std::lock_guard<std::mutex> lock(record.mutex);
        std::vector<std::string> found;
        for (const std::string& line : record.lines) {
            const std::size_t at = line.find(mark);
            if (at != std::string::npos) {
                std::string message = line.substr(at + mark.size());
                // Strips the line ending. If nothing but line ends is left, find_last_not_of
                // returns npos, adding 1 wraps to 0, and the whole string is erased.
                message.erase(message.find_last_not_of("\r\n") + 1);
                found.push_back(message);
            }
        }
        return found;
    }
    // The helper's complaints about the HID system; an empty result means it had none.
    std::vector<std::string> warnings() { return messages("CZQXKeyboard", "MacHelper"); }

    // Declared before the logger, so it outlives the logger whose writer stores lines in it.
    testsupport::RecordingLogWriter::Shared record;
    CZQXLogger logger{ZQXLOG_TRACE, L"", false, 50};
};

TEST_F(LoggedKeyboard, AHostSaysWhichRuntimeAndLibraryItRunsOn) {
    const ZQXKbAppData& library = KBDLibInfo::GetAppData();
    EXPECT_EQ(std::wstring(library.name), L"ZQXKeyboardLib");
    EXPECT_EQ(std::wstring(library.shortName), L"ZQXKBDLib");
    // Comparing addresses shows that both calls return the same object, not equal copies.
    EXPECT_EQ(&library, &KBDLibInfo::GetAppData());
    auto host = IZQXKbHost::Create(devices);
    EXPECT_EQ(messages("ZQXKeyboard", "CZQXKbHost"),
              (std::vector<std::string>{
                  "Created new rcxjruntime instance for the keyboard lib host. RCXJRuntime library version: 2.5.1.288",
                  "Created new keyboard host instance. ZQXKeyboard library version: 2.2.0.447."}));
}

TEST_F(LoggedKeyboard, KeypadFiveAndANonMacNumLockAreRefusedAsNoTransferCode) {
    // The action word combines a code in the low bits with a platform bit: a character press from
    // Windows is 5 | 0x10000, which is 0x10005. Without a platform bit the sender is unspecified.
    constexpr std::uint32_t kCharacterDown = 5;
    constexpr std::uint32_t kFromWindows = 0x10000;
    constexpr std::uint32_t kFromMac = 0x20000;
    auto host = IZQXKbHost::Create(devices);
    // The number is 0xFFFFFFFF, the largest 32-bit value, printed as unsigned.
    const std::string refused = "Invalid transfercode 4294967295";
    struct Case {
        std::uint32_t action;
        std::uint32_t key;
        bool refused;
    };
    // Key 112 appears twice with only the platform bit changed: refused from Windows, accepted
    // from Mac. So the same key number can be valid or not depending on the sender.
    const Case cases[] = {
        {kCharacterDown, 78, true},
        {kCharacterDown | kFromWindows, 112, true},
        {kCharacterDown, 14, true},
        {kCharacterDown | kFromMac, 112, false},
        {kCharacterDown, 61, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Log and events are emptied for each case, since the checks below expect exactly one
        // message or exactly one event.
        record.lines.clear();
        devices->clearPosted();
        host->HandlePacket(CZQXKbPacket{c.action, c.key, 0, 0});
        if (c.refused) {
            EXPECT_EQ(messages("ZQXKeyboard", "HostUnicodeHandler"), std::vector<std::string>{refused});
            EXPECT_TRUE(keys().empty());
        } else {
            EXPECT_TRUE(messages("ZQXKeyboard", "HostUnicodeHandler").empty());
            EXPECT_EQ(keys().size(), 1u);
        }
        // An accepted case leaves its key down, because only a press was sent. Releasing it keeps
        // it from affecting the next case.
        host->ResetKbState();
    }
}

TEST_F(LoggedKeyboard, TheHidSystemIsOpenedOncePerProcessWhateverTheHosts) {
    auto first = IZQXKbHost::Create(devices);
    auto second = IZQXKbHost::Create(devices);
    // A third user beside the two hosts: the direct call must reuse the same connection, so the
    // count stays at 1.
    CZQXKbMacHelper::IsCapsLockOn();
    EXPECT_EQ(devices->hidOpens(), 1);
    EXPECT_TRUE(warnings().empty());

    // A press through either host toggles the one state.
    first->InjectKbEvent(CZQXKbEvent::FromScanCode(CZQXKbScanCode::CapsLock, true));
    EXPECT_TRUE(devices->capsLockState());
    EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
    // The release changes nothing. The press after it turns off the lock that the first host
    // turned on, which shows that neither host keeps a lock of its own.
    second->InjectKbEvent(CZQXKbEvent::FromScanCode(CZQXKbScanCode::CapsLock, false));
    second->InjectKbEvent(CZQXKbEvent::FromScanCode(CZQXKbScanCode::CapsLock, true));
    EXPECT_FALSE(devices->capsLockState());
    EXPECT_EQ(devices->hidOpens(), 1);
}

TEST_F(LoggedKeyboard, AConnectionThatCannotBeOpenedIsWarnedOfAndCapsLockLivesInTheCache) {
    struct Case {
        macos::HidOpenStep step;
        int error;
        const char* warning;
    };
    // Steps that fail with an error code print it at the end of the warning. The iterate and find
    // steps have none, so their text stands alone.
    const Case cases[] = {
        {macos::HidOpenStep::MainPort, 268435459, "Can't determine setup MachPort: 268435459."},
        {macos::HidOpenStep::MatchServices, -536870212, "Can't match service: -536870212."},
        {macos::HidOpenStep::IterateServices, 0, "Can't iterate through services."},
        {macos::HidOpenStep::FindService, 0, "Can't find the appropriate service."},
        {macos::HidOpenStep::OpenService, -536870207, "Can't open service: -536870207."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // Drops the helper's connection and cache. Without this, the outcome of an earlier open
        // would stand and the step set to fail below would not be reached.
        CZQXKbMacHelper::ForgetForTests();
        record.lines.clear();
        devices->failHidOpen(c.step, c.error);
        // The cache starts from the held modifiers' alpha lock.
        devices->setCapsLockState(true);
        EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
        EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});

        // The system's own state is neither read nor changed any more.
        devices->setCapsLockState(false);
        EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
        // Two toggles take the cache from on to off and back on, while the simulated system stays
        // off throughout.
        CZQXKbMacHelper::ToggleCapsLock(nullptr);
        EXPECT_FALSE(CZQXKbMacHelper::IsCapsLockOn());
        CZQXKbMacHelper::ToggleCapsLock(nullptr);
        EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
        EXPECT_FALSE(devices->capsLockState());
        // Five more helper calls have followed the first, and none has added a warning: the
        // failure is reported once, not on each use.
        EXPECT_EQ(warnings().size(), 1u);
    }
}

TEST_F(LoggedKeyboard, AStateThatCannotBeReadIsTheLastOneSeen) {
    devices->setCapsLockState(true);
    // This successful read fills the cache with "on", the value that has to survive the failure
    // below.
    EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
    devices->failHidLockState(true);
    devices->setCapsLockState(false);
    EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
    // A toggle that the system refuses still turns the cache.
    CZQXKbMacHelper::ToggleCapsLock(nullptr);
    EXPECT_FALSE(CZQXKbMacHelper::IsCapsLockOn());
    devices->failHidLockState(false);
    // The cache says off at this point, so an answer of on can only come from the system, which is
    // being read again.
    devices->setCapsLockState(true);
    EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
}

TEST_F(LoggedKeyboard, SystemsBefore10_6AreNotAskedForTheHidSystem) {
    macos::setSystemVersion(macos::SystemVersion{10, 5, 8});
    CZQXKbMacHelper::ToggleCapsLock(nullptr);
    // The toggle turned the cached value on, although the connection was never opened and the
    // system's own lock stayed off.
    EXPECT_TRUE(CZQXKbMacHelper::IsCapsLockOn());
    EXPECT_EQ(devices->hidOpens(), 0);
    EXPECT_FALSE(devices->capsLockState());
    EXPECT_TRUE(warnings().empty());
}

TEST_F(LoggedKeyboard, OtherKeysArePostedWithTheFlagsOfTheKeyStateAndACommandReleaseMovesTheCursor) {
    CZQXKbState state;
    state.SetKeyState(CZQXKbScanCode::LShift, true);
    state.SetKeyState(CZQXKbScanCode::RCtrl, true);
    // The flags come from the state passed in, here 0x20000 | 0x40000 = 0x60000. Unlike the event
    // injector's flags, they carry no extra low bits for the left or right key. A null state gives
    // 0.
    CZQXKbMacHelper::ExecuteScancodeInput(0, true, &state);
    CZQXKbMacHelper::ExecuteScancodeInput(0, false, nullptr);
    ASSERT_EQ(keyEvents().size(), 2u);
    EXPECT_EQ(keyEvents()[0].flags, 0x20000u | 0x40000u);
    EXPECT_EQ(keyEvents()[1].flags, 0u);

    devices->clearPosted();
    CZQXKbMacHelper::ExecuteScancodeInput(55, false, nullptr);
    const auto posted = devices->posted();
    // The release of key 55 posts a second event after the key event: a mouse move to where the
    // cursor already is, so its position does not change.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].event.type, macos::kCGEventMouseMoved);
    EXPECT_EQ(posted[1].event.location, devices->cursor());
}

TEST_F(LoggedKeyboard, TheLegacyInjectorReportsWhatThePostingCallDid) {
    CZQXKbMacLegacyInjector injector{*devices};
    EXPECT_TRUE(injector.Inject(CZQXKbScanCode(0), true, CZQXKbModifiers()));
    devices->failKeyboardPosting(true);
    EXPECT_FALSE(injector.Inject(CZQXKbScanCode(0), false, CZQXKbModifiers()));
    // Only the first press was recorded; the failed release left no event behind.
    EXPECT_EQ(keys(), (std::vector<Key>{down(0)}));
    // Caps Lock goes to the HID system, not to the posting call.
    EXPECT_TRUE(injector.Inject(CZQXKbScanCode::CapsLock, true, CZQXKbModifiers()));
    EXPECT_TRUE(devices->capsLockState());
    EXPECT_FALSE(injector.InjectUnicode(L'a', true, CZQXKbModifiers()));
}

}  // namespace
