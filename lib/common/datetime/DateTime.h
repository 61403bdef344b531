#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace datetime {

// A moment in UTC with microseconds, or not-a-date-time, which every failed
// parse yields and callers read as "no date".
class CDateTime {
public:
    CDateTime() = default;
    explicit CDateTime(const boost::posix_time::ptime& time) : _time(time) {}

    static CDateTime Now();
    // An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT"; not-a-date-time for any
    // other form or for a date that does not exist.
    static CDateTime FromRFC1123(const std::string& text);
    static CDateTime FromSecondsSince1970(unsigned long long seconds);

    void SetSecondsSince1970(unsigned long long seconds);
    // "2021-03-07T09:05:00", with ".250000" when the second has microseconds;
    // the name alone for the special values.
    std::string ToISO8601() const;

    const boost::posix_time::ptime& Time() const { return _time; }
    bool IsNotADateTime() const { return _time.is_not_a_date_time(); }

    friend bool operator==(const CDateTime& a, const CDateTime& b) { return a._time == b._time; }
    friend bool operator!=(const CDateTime& a, const CDateTime& b) { return a._time != b._time; }
    friend bool operator<(const CDateTime& a, const CDateTime& b) { return a._time < b._time; }
    friend bool operator>(const CDateTime& a, const CDateTime& b) { return a._time > b._time; }
    friend bool operator<=(const CDateTime& a, const CDateTime& b) { return a._time <= b._time; }
    friend bool operator>=(const CDateTime& a, const CDateTime& b) { return a._time >= b._time; }

private:
    boost::posix_time::ptime _time{boost::posix_time::not_a_date_time};
};

}  // namespace datetime
