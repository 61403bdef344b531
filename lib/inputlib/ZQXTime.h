#pragma once

// In-house time stamps: 100-nanosecond units since 1601-01-01 00:00 UTC, the
// local form shifted by the bias (the time zone's offset in force, west of
// Greenwich positive), which is cached and read again at most every 60 s of
// ZQXTick. A local time stamp is valid between ZQXInit and ZQXCleanup.

#include <cstdint>

class CZQXTime {
public:
    // Now, local when asked.
    explicit CZQXTime(bool local);
    static CZQXTime FromCount(std::uint64_t count);

    // Makes the time local: subtracts the bias, which it answers.
    std::int64_t UTC2Local();
    // The cached bias, refreshed when due.
    static std::int64_t Bias();

    std::uint64_t Count() const { return m_time; }

private:
    CZQXTime() = default;
    std::uint64_t m_time = 0;
};

class CZQXTimeEx {
public:
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;  // 0 is Sunday
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    // The fields of a time stamp, broken down as UTC (so a local stamp
    // gives local fields). Always true.
    bool Conv(CZQXTime const& time);
};
