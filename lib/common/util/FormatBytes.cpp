/*
 * Turns a byte count into short text by picking a unit with integer shifts, rounding to three
 * decimals and trimming zeros from the printed number.
 */
#include "common/util/FormatBytes.h"

#include <charconv>
#include <cmath>

namespace common::util {

std::string formatBytes(std::uint64_t bytes) {
    static const char* const unitPostfixes[] = {" B", " KB", " MB", " GB", " TB", " PB"};
    constexpr std::size_t kLastUnit = 5;
    constexpr std::uint64_t kUnitLimit = 1025 * 1024;

    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    if (bytes > 1024) {
        unit = 1;
        std::uint64_t scaled = bytes;
        // The loop works in 1024ths of the unit: 1049599 stays at 1024.999 KB, while 1049600
        // reaches the limit, shifts to 1025 and gives 1.001 MB.
        while (scaled >= kUnitLimit && unit < kLastUnit) {
            scaled >>= 10;
            ++unit;
        }
        value = static_cast<double>(scaled) / 1024.0;
    }
    value = std::round(value * 1000.0) / 1000.0;

    // Six decimals as "%f" writes them, but never with a locale's decimal
    // comma: the text goes to the backend.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    std::string result(text, written.ptr);
    const auto point = result.find('.');
    if (point != std::string::npos) {
        // Trimming stops at the point, so 1024.000000 first becomes "1024." and then "1024".
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result + unitPostfixes[unit];
}

}  // namespace common::util
