/*
 * Turns byte counts and moments into display text. byteCountFileStyle picks a decimal unit and has
 * the number printed without trailing zeros; DateFormatter fixes its clock style on construction,
 * so a later change of the preferred languages affects only new formatters.
 */
#include "macos/Formatters.h"

#include "macos/PreferredLanguages.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace macos {

namespace {

// The value with at most `decimals` decimals, trailing zeros dropped.
std::string decimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    std::string result = text;
    // Without a point the zeros belong to the number itself: "500" must not become "5".
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result;
}

bool twelveHourClock() {
    const std::vector<std::string> languages = preferredLanguages();
    const std::string locale = languages.empty() ? std::string("en-US") : languages.front();
    // Only these two exact tags choose twelve hours; "en-GB" gets the 24-hour clock.
    return locale == "en" || locale == "en-US";
}

}  // namespace

std::string byteCountFileStyle(std::int64_t bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    // The sign plays no part in choosing the unit but stays in the text: -1500000 gives "-1.5 MB".
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        return std::to_string(bytes) + (magnitude == 1 ? " byte" : " bytes");
    }
    const struct {
        double size;
        const char* unit;
        int decimals;
    } units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    std::size_t chosen = 0;
    // 999950 rounds to 1000 KB, so the loop goes on; as MB it rounds to 1.0 and stops, giving "1
    // MB". When no unit gets below 1000, PB stays chosen.
    for (std::size_t i = 0; i < sizeof(units) / sizeof(units[0]); ++i) {
        // Rounding up into the next unit shows it in that unit ("1 MB", not
        // "1000 KB").
        const double shown = std::round(magnitude / units[i].size * std::pow(10, units[i].decimals)) /
                             std::pow(10, units[i].decimals);
        chosen = i;
        if (shown < 1000) {
            break;
        }
    }
    return decimal(static_cast<double>(bytes) / units[chosen].size, units[chosen].decimals) + " " +
           units[chosen].unit;
}

DateFormatter::DateFormatter() : _twelveHourClock(twelveHourClock()) {}

std::string DateFormatter::stringFromDate(double secondsSince1970) const {
    if (_timeStyle != Style::Short || _dateStyle != Style::None || !std::isfinite(secondsSince1970)) {
        return std::string();
    }
    // A plain cast would cut toward zero: -0.5 belongs to second -1, not to second 0.
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return std::string();
    }
    char text[32];
    if (_twelveHourClock) {
        // Hours 0 and 12 both show as 12: 0 is 12 AM, 12 is 12 PM, 15 is 3 PM.
        const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        std::snprintf(text, sizeof(text), "%d:%02d %s", hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    } else {
        std::snprintf(text, sizeof(text), "%02d:%02d", local.tm_hour, local.tm_min);
    }
    return text;
}

}  // namespace macos
