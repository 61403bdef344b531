#include "common/datetime/DateTime.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace datetime {

namespace {

const boost::posix_time::ptime& epoch() {
    static const boost::posix_time::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

// 9999-12-31 23:59:59, the last second the calendar can hold.
constexpr unsigned long long kLastSecond = 253402300799ULL;

}  // namespace

CDateTime CDateTime::Now() {
    return CDateTime(boost::posix_time::microsec_clock::universal_time());
}

CDateTime CDateTime::FromRFC1123(const std::string& text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    std::tm fields{};
    stream >> std::get_time(&fields, "%a, %d %b %Y %H:%M:%S GMT");
    if (stream.fail() || stream.bad()) {
        return {};
    }
    // The standard library's parser may stop at the end of the text without
    // failing while the pattern still wants "GMT"; a date without its zone is
    // not an HTTP date.
    const std::size_t consumed = stream.eof() ? text.size() : static_cast<std::size_t>(stream.tellg());
    if (consumed < 3 || !boost::iequals(text.substr(consumed - 3, 3), "GMT")) {
        return {};
    }
    try {
        const boost::gregorian::date day(static_cast<unsigned short>(fields.tm_year + 1900),
                                         static_cast<unsigned short>(fields.tm_mon + 1),
                                         static_cast<unsigned short>(fields.tm_mday));
        return CDateTime(boost::posix_time::ptime(
            day, boost::posix_time::hours(fields.tm_hour) + boost::posix_time::minutes(fields.tm_min) +
                     boost::posix_time::seconds(fields.tm_sec)));
    } catch (const std::out_of_range&) {
        return {};
    }
}

CDateTime CDateTime::FromSecondsSince1970(unsigned long long seconds) {
    CDateTime value;
    value.SetSecondsSince1970(seconds);
    return value;
}

void CDateTime::SetSecondsSince1970(unsigned long long seconds) {
    // Beyond the calendar the microsecond count would overflow into a wrong
    // date; such a moment cannot be made.
    if (seconds > kLastSecond) {
        _time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
        return;
    }
    _time = epoch() + boost::posix_time::microseconds(static_cast<std::int64_t>(seconds) * 1000000);
}

std::string CDateTime::ToISO8601() const {
    return boost::posix_time::to_iso_extended_string(_time);
}

}  // namespace datetime
