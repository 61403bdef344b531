#pragma once

#include <cstdint>
#include <string>

namespace macos {

// The formatters the windows show numbers and times with, as deterministic
// texts of this layer's own, close to what the Mac shows.

// NSByteCountFormatter in its file style (decimal units): "Zero KB",
// "1 byte", "999 bytes", "2 KB" (whole kilobytes), "1.5 MB" (one decimal),
// "4.29 GB" and "1.1 TB" (two decimals), trailing zeros dropped.
std::string byteCountFileStyle(std::int64_t bytes);

// NSDateFormatter with the short time style and no date: the time of day of
// the moment (seconds since 1970-01-01 UTC) in the C library's local time
// zone, in the user's locale: "3:07 PM" for English ("en", "en-US"),
// "15:07" for every other language. The locale is the first of the user's
// preferred languages (PreferredLanguages.h) when the formatter is made,
// "en-US" without one.
class DateFormatter {
public:
    enum class Style { None, Short };

    DateFormatter();

    void setTimeStyle(Style style) { _timeStyle = style; }
    void setDateStyle(Style style) { _dateStyle = style; }
    // Empty unless the time style is Short and the date style None, the
    // one combination the program uses.
    std::string stringFromDate(double secondsSince1970) const;

private:
    Style _timeStyle = Style::None;
    Style _dateStyle = Style::None;
    bool _twelveHourClock;
};

}  // namespace macos
