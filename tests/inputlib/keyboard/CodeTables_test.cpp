// The transfer-code and virtual-key tables.
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Every transfer code with its Mac key code, row by row of a PC keyboard.
// All go both ways except the three one-way codes, which only give a key.
struct TransferPair {
    std::uint32_t code;
    std::uint32_t key;
};
constexpr TransferPair kTransferTable[] = {
    // Escape, F1 to F12, F14, F13, F14, F15 (the last three one way), F16 to F19.
    {1, 53}, {2, 122}, {3, 120}, {4, 99}, {5, 118}, {6, 96}, {7, 97}, {8, 98}, {9, 100}, {10, 101}, {11, 109},
    {12, 103}, {13, 111}, {14, 107}, {15, 105}, {16, 107}, {17, 113}, {18, 106}, {19, 64}, {20, 79}, {21, 80},
    // The number row, from the ISO section key to Delete.
    {22, 10}, {23, 18}, {24, 19}, {25, 20}, {26, 21}, {27, 23}, {28, 22}, {29, 26}, {30, 28}, {31, 25}, {32, 29},
    {33, 27}, {34, 24}, {35, 51},
    // The editing block and the keypad's top.
    {36, 63}, {37, 115}, {38, 116}, {39, 75}, {40, 67}, {41, 78}, {42, 81},
    // Tab to keypad plus.
    {43, 48}, {44, 12}, {45, 13}, {46, 14}, {47, 15}, {48, 17}, {49, 16}, {50, 32}, {51, 34}, {52, 31}, {53, 35},
    {54, 33}, {55, 30}, {56, 36}, {57, 117}, {58, 119}, {59, 121}, {60, 89}, {61, 91}, {62, 92}, {63, 69},
    // Caps Lock to keypad 6.
    {64, 57}, {65, 0}, {66, 1}, {67, 2}, {68, 3}, {69, 5}, {70, 4}, {71, 38}, {72, 40}, {73, 37}, {74, 41},
    {75, 39}, {76, 42}, {77, 86}, {78, 87}, {79, 88},
    // Shift to keypad Enter.
    {80, 56}, {81, 50}, {82, 6}, {83, 7}, {84, 8}, {85, 9}, {86, 11}, {87, 45}, {88, 46}, {89, 43}, {90, 47},
    {91, 44}, {92, 60}, {93, 126}, {94, 83}, {95, 84}, {96, 85}, {97, 76},
    // Control to keypad decimal.
    {98, 59}, {99, 55}, {100, 58}, {101, 49}, {102, 61}, {103, 54}, {104, 110}, {105, 62}, {106, 123}, {107, 125},
    {108, 124}, {109, 82}, {110, 65},
    // Keypad Clear, F15, F13, the JIS underscore and yen keys.
    {112, 71}, {113, 113}, {114, 105}, {117, 94}, {120, 93},
};

TEST(KeyCodeTables, EveryTransferCodeGoesToItsKeyAndBackExceptTheOneWayCodes) {
    const CZQXKbTranscoder transcoder;
    std::map<std::uint32_t, std::uint32_t> keyOf;
    for (const TransferPair& pair : kTransferTable) {
        keyOf[pair.code] = pair.key;
    }
    ASSERT_EQ(keyOf.size(), 115u);
    for (std::uint32_t code = 0; code < 1024; ++code) {
        const CZQXKbScanCode scan = transcoder.ToScanCode(code);
        const auto expected = keyOf.find(code);
        if (expected == keyOf.end()) {
            EXPECT_FALSE(scan.IsValid()) << "transfer code " << code << " has no key";
        } else {
            EXPECT_TRUE(scan.IsValid() && scan.Value() == expected->second)
                << "transfer code " << code << " gives " << scan.Value() << ", not " << expected->second;
        }
    }
    EXPECT_FALSE(transcoder.ToScanCode(0xFFFFFFFFu).IsValid());

    // Back: each key to its one both-ways code; F13, F14 and F15 come back
    // as 114, 14 and 113, never as their one-way codes.
    const std::set<std::uint32_t> oneWay = {15, 16, 17};
    for (const TransferPair& pair : kTransferTable) {
        if (oneWay.count(pair.code) == 0) {
            EXPECT_EQ(transcoder.ToTransCode(CZQXKbScanCode(pair.key)), pair.code) << "key code " << pair.key;
        }
    }
}

TEST(KeyCodeTables, VirtualKeysWithAndWithoutTheIsoExchange) {
    const CZQXKbVkTranscoder ansi(false);
    const CZQXKbVkTranscoder iso(true);
    struct Case {
        std::uint32_t key;
        std::uint32_t virtualKey;
    };
    for (const Case c : {Case{0, 'A'}, Case{29, '0'}, Case{82, 96}, Case{71, 144}, Case{76, 13}, Case{107, 44},
                         Case{60, 161}, Case{55, 91}, Case{52, 255}, Case{127, 255}, Case{10, 226}, Case{50, 192}}) {
        EXPECT_EQ(ansi.ToVirtualCode(CZQXKbScanCode(c.key)), c.virtualKey) << "key code " << c.key;
    }
    EXPECT_EQ(iso.ToVirtualCode(CZQXKbScanCode(10)), 192u);
    EXPECT_EQ(iso.ToVirtualCode(CZQXKbScanCode(50)), 226u);
    EXPECT_EQ(ansi.ToVirtualCode(CZQXKbScanCode(200)), 0xFFFFFFFFu);
    EXPECT_EQ(ansi.ToVirtualCode(CZQXKbScanCode()), 65535u);

    for (const Case c : {Case{36, 13}, Case{56, 16}, Case{56, 160}, Case{56, 161}, Case{59, 163}, Case{58, 165},
                         Case{127, 255}, Case{9, 'V'}, Case{114, 45}}) {
        EXPECT_EQ(ansi.ToScanCode(c.virtualKey).Value(), c.key) << "virtual key " << c.virtualKey;
    }
    EXPECT_EQ(ansi.ToScanCode(192).Value(), 50u);
    EXPECT_EQ(iso.ToScanCode(192).Value(), 10u);
    EXPECT_FALSE(ansi.ToScanCode(0).IsValid());
    EXPECT_FALSE(ansi.ToScanCode(256).IsValid());
}

}  // namespace
