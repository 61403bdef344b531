/*
 * Translates Mac key codes, held as scan codes, to and from two other numberings: transfer codes
 * and Windows virtual keys. The constructors fill lookup tables from the constant lists here, and
 * the const lookups then only read them. Transfer codes use a pair of maps, one for each
 * direction, so some codes can be mapped one way only. Virtual keys use two arrays, where the
 * reverse one is derived from the forward one and then corrected for keys that share a virtual key
 * or lose their side.
 */
#include "inputlib/keyboard/ZQXKbTranscoder.h"

#include "macos/TextInputSources.h"

namespace {

struct Pair {
    std::uint32_t transCode;
    std::uint32_t keyCode;
};

// Both ways, in the order of the keyboard's rows.
constexpr Pair kBothWays[] = {
    // Function row (15, 16 and 17 are one way, below).
    {1, 53}, {2, 122}, {3, 120}, {4, 99}, {5, 118}, {6, 96}, {7, 97}, {8, 98}, {9, 100}, {10, 101}, {11, 109},
    {12, 103}, {13, 111}, {14, 107}, {18, 106}, {19, 64}, {20, 79}, {21, 80},
    // Number row.
    {22, 10}, {23, 18}, {24, 19}, {25, 20}, {26, 21}, {27, 23}, {28, 22}, {29, 26}, {30, 28}, {31, 25}, {32, 29},
    {33, 27}, {34, 24}, {35, 51},
    // Editing block and keypad top.
    {36, 63}, {37, 115}, {38, 116}, {39, 75}, {40, 67}, {41, 78}, {42, 81},
    // Top letter row.
    {43, 48}, {44, 12}, {45, 13}, {46, 14}, {47, 15}, {48, 17}, {49, 16}, {50, 32}, {51, 34}, {52, 31}, {53, 35},
    {54, 33}, {55, 30}, {56, 36}, {57, 117}, {58, 119}, {59, 121}, {60, 89}, {61, 91}, {62, 92}, {63, 69},
    // Home row.
    {64, 57}, {65, 0}, {66, 1}, {67, 2}, {68, 3}, {69, 5}, {70, 4}, {71, 38}, {72, 40}, {73, 37}, {74, 41},
    {75, 39}, {76, 42}, {77, 86}, {78, 87}, {79, 88},
    // Bottom row.
    {80, 56}, {81, 50}, {82, 6}, {83, 7}, {84, 8}, {85, 9}, {86, 11}, {87, 45}, {88, 46}, {89, 43}, {90, 47},
    {91, 44}, {92, 60}, {93, 126}, {94, 83}, {95, 84}, {96, 85}, {97, 76},
    // Space row.
    {98, 59}, {99, 55}, {100, 58}, {101, 49}, {102, 61}, {103, 54}, {104, 110}, {105, 62}, {106, 123}, {107, 125},
    {108, 124}, {109, 82}, {110, 65},
    // Others.
    {112, 71}, {113, 113}, {114, 105}, {117, 94}, {120, 93},
};
static_assert(sizeof(kBothWays) / sizeof(kBothWays[0]) == 112, "112 pairs both ways");

// From transfer code to key code only.
constexpr Pair kOneWay[] = {{15, 105}, {16, 107}, {17, 113}};

// One forward entry; several key codes may share a virtual key, as 36 and 76 share 13.
struct VirtualKey {
    std::uint32_t keyCode;
    std::uint32_t virtualKey;
};

// Mac key code to the key's Windows virtual key on a U.S. keyboard.
constexpr VirtualKey kVirtualKeys[] = {
    // Letters.
    {0, 'A'}, {11, 'B'}, {8, 'C'}, {2, 'D'}, {14, 'E'}, {3, 'F'}, {5, 'G'}, {4, 'H'}, {34, 'I'}, {38, 'J'},
    {40, 'K'}, {37, 'L'}, {46, 'M'}, {45, 'N'}, {31, 'O'}, {35, 'P'}, {12, 'Q'}, {15, 'R'}, {1, 'S'}, {17, 'T'},
    {32, 'U'}, {9, 'V'}, {13, 'W'}, {7, 'X'}, {16, 'Y'}, {6, 'Z'},
    // Digits.
    {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'},
    // Keypad.
    {82, 96}, {83, 97}, {84, 98}, {85, 99}, {86, 100}, {87, 101}, {88, 102}, {89, 103}, {91, 104}, {92, 105},
    {67, 106}, {69, 107}, {78, 109}, {65, 110}, {75, 111}, {71, 144}, {76, 13},
    // Function keys.
    {122, 112}, {120, 113}, {99, 114}, {118, 115}, {96, 116}, {97, 117}, {98, 118}, {100, 119}, {101, 120},
    {109, 121}, {103, 122}, {111, 123}, {105, 124}, {107, 44}, {113, 145}, {106, 19},
    // Punctuation.
    {41, 186}, {24, 187}, {43, 188}, {27, 189}, {47, 190}, {44, 191}, {33, 219}, {42, 220}, {30, 221}, {39, 222},
    // Editing and navigation.
    {36, 13}, {48, 9}, {49, 32}, {51, 8}, {53, 27}, {117, 46}, {114, 45}, {115, 36}, {119, 35}, {116, 33},
    {121, 34}, {123, 37}, {126, 38}, {124, 39}, {125, 40},
    // Modifiers.
    {55, 91}, {54, 92}, {56, 16}, {60, 161}, {57, 20}, {58, 18}, {61, 165}, {59, 17}, {62, 163},
};

// Key codes without a virtual key.
constexpr std::uint32_t kNoVirtualKey[] = {52, 63, 64, 66, 68, 70, 72, 73, 74, 77, 79, 80,
                                           81, 90, 93, 94, 95, 102, 104, 108, 110, 112, 127};

}  // namespace

CZQXKbTranscoder::CZQXKbTranscoder() {
    BiMapAllCodes();
    MapAllScanCodes();
    MapAllTransCodes();
}

void CZQXKbTranscoder::BiMapAllCodes() {
    for (const Pair& pair : kBothWays) {
        BiMapTransCodeAndScanCode(pair.transCode, CZQXKbScanCode(pair.keyCode));
    }
}

void CZQXKbTranscoder::MapAllTransCodes() {
    for (const Pair& pair : kOneWay) {
        MapTransCodeToScanCode(pair.transCode, CZQXKbScanCode(pair.keyCode));
    }
}

void CZQXKbTranscoder::BiMapTransCodeAndScanCode(std::uint32_t code, const CZQXKbScanCode& scan) {
    // An invalid half drops the whole pair, so neither map gets an entry without its counterpart.
    if (!IsTransCodeValid(code) || !scan.IsValid()) {
        return;
    }
    m_toScan[code] = scan.Value();
    m_toTrans[scan.Value()] = code;
}

void CZQXKbTranscoder::MapTransCodeToScanCode(std::uint32_t code, const CZQXKbScanCode& scan) {
    if (!IsTransCodeValid(code) || !scan.IsValid()) {
        return;
    }
    // m_toTrans is left alone, which keeps the return path set by the two-way table.
    m_toScan[code] = scan.Value();
}

CZQXKbScanCode CZQXKbTranscoder::ToScanCode(std::uint32_t code) const {
    const auto found = m_toScan.find(code);
    // An unknown code gives a default scan code.
    return found == m_toScan.end() ? CZQXKbScanCode() : CZQXKbScanCode(found->second);
}

std::uint32_t CZQXKbTranscoder::ToTransCode(const CZQXKbScanCode& scan) const {
    const auto found = m_toTrans.find(scan.Value());
    return found == m_toTrans.end() ? INVALID_TRANSCODE : found->second;
}

// Only ISO is told apart; other layout types share one mapping. The keyboard type is read once
// here, so a keyboard attached later does not change the tables.
CZQXKbVkTranscoder::CZQXKbVkTranscoder()
    : CZQXKbVkTranscoder(macos::KBGetLayoutType(macos::LMGetKbdType()) == macos::KeyboardLayoutType::ISO) {}

CZQXKbVkTranscoder::CZQXKbVkTranscoder(bool iso) { MapCodes(iso); }

// The order matters: clear both arrays, fill the forward one completely, derive the reverse one
// from it, then apply the fixed entries that must override the derived ones.
void CZQXKbVkTranscoder::MapCodes(bool iso) {
    for (auto& entry : m_toVirtual) {
        // Lies beyond the 256 virtual keys, so the reverse pass would skip a key code that no list
        // assigns.
        entry = 0xFFFFFFFF;
    }
    for (auto& entry : m_toScan) {
        entry = CZQXKbScanCode::KB_SCANCODE_INVALID;
    }
    for (const VirtualKey& key : kVirtualKeys) {
        m_toVirtual[key.keyCode] = key.virtualKey;
    }
    // The section and grave accent keys trade places on ISO keyboards.
    m_toVirtual[10] = iso ? 192 : 226;
    m_toVirtual[50] = iso ? 226 : 192;
    for (const std::uint32_t code : kNoVirtualKey) {
        // 255 is below 256, so the reverse pass does pick it up: key code 52 claims it first,
        // until the last line of this method puts 127 there.
        m_toVirtual[code] = 255;
    }
    // Runs upwards and keeps the first key found, so virtual key 13 goes to key code 36 rather
    // than 76.
    for (std::uint32_t code = 0; code < 128; ++code) {
        const std::uint32_t virtualKey = m_toVirtual[code];
        if (virtualKey < 256 && m_toScan[virtualKey] == CZQXKbScanCode::KB_SCANCODE_INVALID) {
            m_toScan[virtualKey] = code;
        }
    }
    // Where two keys share a virtual key, or a key stands for its side.
    m_toScan[13] = 36;
    // The way back always lands on the left key: right Shift, key code 60, gives 161, and 161
    // gives 56. The forward list never assigns 160, so without this it would stay invalid. Control
    // and Option below work the same way, while the Command keys keep their sides: 54 gives 92,
    // and 92 gives 54.
    for (const std::uint32_t shift : {16u, 160u, 161u}) {
        m_toScan[shift] = 56;
    }
    for (const std::uint32_t control : {17u, 162u, 163u}) {
        m_toScan[control] = 59;
    }
    for (const std::uint32_t option : {18u, 164u, 165u}) {
        m_toScan[option] = 58;
    }
    m_toScan[255] = 127;
}

std::uint32_t CZQXKbVkTranscoder::ToVirtualCode(const CZQXKbScanCode& scan) const {
    // The index relies on IsValid keeping the value inside the table. An invalid scan code gives
    // 65535, distinct from the 255 of a real key without a virtual key.
    return scan.IsValid() ? m_toVirtual[scan.Value()] : 65535;
}

CZQXKbScanCode CZQXKbVkTranscoder::ToScanCode(std::uint32_t virtualKey) const {
    // Below 256, a virtual key that no key produces still holds KB_SCANCODE_INVALID; from 256 on
    // the array is not touched.
    return virtualKey >= 256 ? CZQXKbScanCode() : CZQXKbScanCode(m_toScan[virtualKey]);
}
