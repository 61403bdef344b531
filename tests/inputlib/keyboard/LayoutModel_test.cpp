// The layout model over the stand-in layouts: which key types a character,
// what a key produces, dead keys, and the rebuild on a source change.
#include "KeyboardFixture.h"

#include "inputlib/keyboard/ZQXKbInjector.h"
#include "inputlib/keyboard/ZQXKbLayout.h"

namespace {

using testsupport::KeyboardTest;

// Checks CZQXKbLayout in both directions: from a character to the key and modifiers that type it,
// and from a key combination to its text. The tests select an input source, build a layout over it
// and compare key codes with those known for that source. The layout also consults live state,
// namely Caps Lock and the source selected at the time of the lookup. A change of source reaches
// an existing layout only once the run loop has delivered it.
class LayoutModel : public KeyboardTest {
protected:
    struct Found {
        bool valid;
        std::uint32_t key;
        std::uint32_t modifiers;
    };
    // Flattens a lookup to plain numbers for comparison. Check `valid` before relying on the other
    // two fields where a miss is possible.
    static Found find(const CZQXKbLayout& layout, std::uint32_t character, bool ignoreCapsLock = false) {
        const CZQXKbKeyCombination combination = layout.ToKeyCombination(character, true, ignoreCapsLock);
        return {combination.IsValid(), combination.m_event.m_scan.Value(), combination.m_modifiers.Value()};
    }
    // Builds the press of a key with the given modifier bits held, as input for
    // EmulateKeyCombination.
    static CZQXKbKeyCombination key(std::uint32_t code, std::uint32_t modifiers) {
        return {CZQXKbEvent::FromScanCode(CZQXKbScanCode(code), true), CZQXKbModifiers(modifiers)};
    }

};

struct Placement {
    std::uint32_t character;
    std::uint32_t key;
    bool shift;
};

// A failed ASSERT_TRUE returns from this helper only: the remaining placements are skipped, but
// the calling test goes on.
void expectPlacements(const CZQXKbLayout& layout, const std::vector<Placement>& placements) {
    for (const auto& p : placements) {
        const CZQXKbKeyCombination found = layout.ToKeyCombination(p.character, true, false);
        ASSERT_TRUE(found.IsValid()) << "character " << p.character;
        EXPECT_EQ(found.m_event.m_scan.Value(), p.key) << "character " << p.character;
        // A shifted character is always reported with the left shift, and the comparison is exact,
        // so an extra modifier would fail too.
        EXPECT_EQ(found.m_modifiers.Value(), p.shift ? std::uint32_t{CZQXKbModifiers::LShift} : 0u)
            << "character " << p.character;
    }
}

TEST_F(LayoutModel, CharactersFindTheirKeysOnEachLayout) {
    {
        SCOPED_TRACE("U.S.");
        CZQXKbLayout layout;
        expectPlacements(layout, {{'a', 0, false}, {'A', 0, true}, {'1', 18, false}, {'!', 18, true},
                                  {'z', 6, false}, {'y', 16, false}, {'q', 12, false}, {'`', 50, false}});
        // No keypad key, no control character, nothing beyond the layout.
        for (const std::uint32_t absent : {0x0Du, 0x1Bu, 0xE9u, 0x4E2Du}) {
            EXPECT_FALSE(layout.ToKeyCombination(absent, true, false).IsValid()) << absent;
        }
        // Virtual key 192 follows the layout: scan code 50 here, but 10 in the German block below.
        EXPECT_EQ(layout.ToScanCode(192).Value(), 50u);
    }
    {
        SCOPED_TRACE("German");
        select(macos::kGermanInputSource);
        // Constructed after the selection, and in a scope of its own, so no layout from an earlier
        // block is still alive when the source changes.
        CZQXKbLayout layout;
        expectPlacements(layout, {{'z', 16, false}, {'y', 6, false}, {'Z', 16, true}, {0xDF, 27, false},
                                  {'"', 19, true}, {'<', 50, false}, {0xB0, 10, true}});
        // Its accents are dead keys: typed as characters, not through keys.
        EXPECT_FALSE(layout.ToKeyCombination('^', true, false).IsValid());
        // An ISO keyboard: the section and grave keys trade virtual keys.
        EXPECT_EQ(layout.ToScanCode(192).Value(), 10u);
        EXPECT_EQ(layout.ToVirtualCode(CZQXKbScanCode(50)), 226u);
    }
    {
        SCOPED_TRACE("French");
        select(macos::kFrenchInputSource);
        CZQXKbLayout layout;
        // The digit row is reversed compared with U.S.: key 18 needs shift for '1', while key 19
        // gives U+00E9 without it.
        expectPlacements(layout, {{'a', 12, false}, {'q', 0, false}, {'z', 13, false}, {'w', 6, false},
                                  {'m', 41, false}, {'1', 18, true}, {0xE9, 19, false}, {'@', 10, false}});
    }
}

TEST_F(LayoutModel, CapsLockLeavesOnlyShiftedCharactersToTheirKeys) {
    CZQXKbLayout layout;
    devices->setCapsLockState(true);
    // With the lock on, the unshifted key would no longer give a small 'a', so no key is offered.
    // Passing ignoreCapsLock finds it again.
    EXPECT_FALSE(find(layout, 'a').valid);
    EXPECT_TRUE(find(layout, 'a', true).valid);
    EXPECT_TRUE(find(layout, 'A').valid);
}

TEST_F(LayoutModel, EmulationTellsTextNoTextAndDeadKeys) {
    CZQXKbLayout layout;
    const CZQXKbKeyResult optionE = layout.EmulateKeyCombination(key(14, CZQXKbModifiers::LAlt), nullptr);
    EXPECT_EQ(optionE.m_type, CZQXKbKeyResult::DEAD_KEY);
    EXPECT_TRUE(optionE.m_lastDeadKey.IsValid());
    // The earlier result is handed in as the pending dead key. Option with key 14 produced no text
    // yet, and the plain key 14 then completes it to U+00E9. A null pointer, as in the cases
    // below, means nothing is pending.
    const CZQXKbKeyResult e = layout.EmulateKeyCombination(key(14, 0), &optionE);
    EXPECT_EQ(e.m_type, CZQXKbKeyResult::TEXT);
    EXPECT_EQ(e.m_text, L"\u00E9");

    struct Case {
        const char* name;
        std::uint32_t modifiers;
        CZQXKbKeyResult::ResultType type;
        std::wstring text;
    };
    // Either shift counts, here the right one. Control and Command turn the same key into NO_TEXT
    // with an empty string, which differs from a dead key that awaits another press.
    for (const Case& c : {Case{"K", 0, CZQXKbKeyResult::TEXT, L"k"},
                          Case{"Shift+K", CZQXKbModifiers::RShift, CZQXKbKeyResult::TEXT, L"K"},
                          Case{"Control+K", CZQXKbModifiers::LCtrl, CZQXKbKeyResult::NO_TEXT, L""},
                          Case{"Command+K", CZQXKbModifiers::LMeta, CZQXKbKeyResult::NO_TEXT, L""}}) {
        SCOPED_TRACE(c.name);
        const CZQXKbKeyResult result = layout.EmulateKeyCombination(key(40, c.modifiers), nullptr);
        EXPECT_EQ(result.m_type, c.type);
        EXPECT_EQ(result.m_text, c.text);
    }
}

TEST_F(LayoutModel, SelectingAnotherSourceRebuildsTheMapAndAStaleLookupFindsNoKey) {
    CZQXKbLayout layout;
    EXPECT_EQ(find(layout, 'z').key, 6u);
    // Selected directly, without running the loop, so the layout has not yet heard of the change.
    ASSERT_TRUE(macos::selectInputSource(macos::kGermanInputSource));
    // Before the change is announced the map is the U.S. one: 'z' is no
    // longer on key 6, and no key is better than the wrong one.
    EXPECT_FALSE(find(layout, 'z').valid);
    // Delivers the pending notice. The rebuilt map then puts 'z' on key 16 and U+00F6 on key 41.
    loop.runPending();
    EXPECT_EQ(find(layout, 'z').key, 16u);
    EXPECT_EQ(find(layout, 0xF6).key, 41u);
}

}  // namespace
