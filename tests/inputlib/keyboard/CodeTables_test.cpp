// The transfer-code and virtual-key tables.
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(KeyCodeTables, TransferCodesGoToTheirKeysAndBackExceptTheOneWayCodes) {
    const CZQXKbTranscoder transcoder;
    const std::set<std::uint32_t> oneWay = {15, 16, 17};
    int valid = 0;
    for (std::uint32_t code = 0; code < 200; ++code) {
        const CZQXKbScanCode scan = transcoder.ToScanCode(code);
        if (!scan.IsValid()) {
            continue;
        }
        ++valid;
        if (oneWay.count(code) == 0) {
            EXPECT_EQ(transcoder.ToTransCode(scan), code) << "transfer code " << code;
        }
    }
    EXPECT_EQ(valid, 115);

    struct Case {
        std::uint32_t code;
        std::uint32_t key;
    };
    for (const Case c : {Case{85, 9}, Case{99, 55}, Case{15, 105}, Case{114, 105}, Case{16, 107}, Case{14, 107},
                         Case{17, 113}, Case{1, 53}, Case{112, 71}, Case{64, 57}, Case{120, 93}}) {
        EXPECT_EQ(transcoder.ToScanCode(c.code).Value(), c.key) << "transfer code " << c.code;
    }
    // F13, F14 and F15 back.
    EXPECT_EQ(transcoder.ToTransCode(CZQXKbScanCode(105)), 114u);
    EXPECT_EQ(transcoder.ToTransCode(CZQXKbScanCode(107)), 14u);
    EXPECT_EQ(transcoder.ToTransCode(CZQXKbScanCode(113)), 113u);
    for (const std::uint32_t missing : {0u, 111u, 115u, 116u, 118u, 119u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(transcoder.ToScanCode(missing).IsValid()) << "transfer code " << missing;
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
