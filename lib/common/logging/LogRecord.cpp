// The log record's value semantics and its two time texts: the file line in
// local time, the event time in UTC.
#include "common/logging/ILoggerSink.h"
#include "common/logging/LevelName.h"

#include <boost/format.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <utility>

namespace common {

namespace {

constexpr int kAppColumnWidth = 9;
const char* const kMainThreadText = "       Main       ";

// "0x" and the handle in upper case, at least eight digits. Works from the
// text so that records forwarded from another process keep their own thread.
std::string threadColumn(const std::string& threadId) {
    std::string digits = threadId.compare(0, 2, "0x") == 0 ? threadId.substr(2) : threadId;
    for (char& c : digits) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (digits.size() < 8) {
        digits.insert(0, 8 - digits.size(), '0');
    }
    return "0x" + digits;
}

// Seconds and milliseconds of the record's moment, in the given calendar.
template <typename Convert>
std::string dateText(std::uint64_t epochMillis, const char* format, const char* millisFormat, Convert convert) {
    const std::time_t seconds = static_cast<std::time_t>(epochMillis / 1000);
    std::tm fields{};
    convert(&seconds, &fields);
    char text[64];
    std::size_t length = std::strftime(text, sizeof(text), format, &fields);
    std::snprintf(text + length, sizeof(text) - length, millisFormat, static_cast<int>(epochMillis % 1000));
    return text;
}

}  // namespace

ILoggerSink::Record::Record(TimePoint time, std::string processId, std::string threadId, bool isMainThread,
                            Level level, std::string app, std::string facility, std::string message,
                            metrics::Record metric)
    : _app(std::move(app)),
      _processId(std::move(processId)),
      _time(time),
      _epochMillis(static_cast<std::uint64_t>(time.time_since_epoch().count() / 1000)),
      _threadId(std::move(threadId)),
      _isMainThread(isMainThread),
      _level(level),
      _facility(std::move(facility)),
      _message(std::move(message)),
      _metric(std::move(metric)) {}

std::string ILoggerSink::Record::toString(std::uint64_t maxFacilityLength) const {
    const std::string date = dateText(_epochMillis, "%Y-%m-%d %H:%M:%S", ".%03d",
                                      [](const std::time_t* t, std::tm* tm) { ::localtime_r(t, tm); });
    const std::string thread = _isMainThread ? kMainThreadText : threadColumn(_threadId);
    boost::format line("[ %1% ][ %2% ][ %3$=14s ][ %4$-7s ][ %5$=s ][ %6$=s ] - %7%");
    line % date % _processId % thread % levelName(_level) % boost::io::group(std::setw(kAppColumnWidth), _app)
        % boost::io::group(std::setw(static_cast<int>(maxFacilityLength)), _facility) % _message;
    return line.str();
}

std::string ILoggerSink::Record::formattedDate() const {
    return dateText(_epochMillis, "%FT%T", ".%03dZ", [](const std::time_t* t, std::tm* tm) { ::gmtime_r(t, tm); });
}

}  // namespace common
