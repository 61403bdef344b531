#include "inputlib/ZQXTime.h"

#include "inputlib/ZQXRuntime.h"
#include "inputlib/ZQXRuntimeState.h"
#include "inputlib/ZQXSync.h"

#include <chrono>
#include <ctime>
#include <new>

namespace {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochDistance = 116444736000000000ULL;
constexpr std::int64_t kUnitsPerMinute = 600000000LL;
constexpr std::uint32_t kBiasRefreshMilliseconds = 60000;

struct BiasCache {
    CZQXCriticalSection* lock = nullptr;
    std::int64_t bias = 0;
    std::uint32_t refreshedAt = 0;
};

BiasCache& cache() {
    static BiasCache bias;
    return bias;
}

// The offset in force now, as minutes west of Greenwich (daylight saving
// included); 0 when the time zone cannot be read.
std::int64_t currentBias() {
    // The zone may have changed since the last read.
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return -static_cast<std::int64_t>(local.tm_gmtoff / 60) * kUnitsPerMinute;
}

}  // namespace

namespace zqx::detail {

void initTime() {
    BiasCache& c = cache();
    if (c.lock == nullptr) {
        c.lock = new (std::nothrow) CZQXCriticalSection();
    }
    // Due at the first use.
    c.refreshedAt = ZQXTick() - kBiasRefreshMilliseconds;
}

void cleanupTime() {
    BiasCache& c = cache();
    delete c.lock;
    c.lock = nullptr;
}

}  // namespace zqx::detail

CZQXTime::CZQXTime(bool local) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto micros = static_cast<std::uint64_t>(sinceEpoch.count());
    m_time = micros / 1000000 * 10000000 + micros % 1000000 * 10 + kEpochDistance;
    if (local) {
        UTC2Local();
    }
}

CZQXTime CZQXTime::FromCount(std::uint64_t count) {
    CZQXTime time;
    time.m_time = count;
    return time;
}

std::int64_t CZQXTime::UTC2Local() {
    const std::int64_t bias = Bias();
    m_time = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_time) - bias);
    return bias;
}

std::int64_t CZQXTime::Bias() {
    BiasCache& c = cache();
    // Outside ZQXInit and ZQXCleanup there is no lock, and no local time.
    if (c.lock == nullptr) {
        return 0;
    }
    CZQXLock lock(c.lock, true);
    const std::uint32_t now = ZQXTick();
    if (now - c.refreshedAt >= kBiasRefreshMilliseconds) {
        c.bias = currentBias();
        c.refreshedAt = now;
    }
    return c.bias;
}

bool CZQXTimeEx::Conv(CZQXTime const& time) {
    const std::uint64_t count = time.Count();
    const auto seconds = static_cast<std::time_t>(static_cast<std::int64_t>(count / 10000000) - 11644473600LL);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    wYear = static_cast<std::uint16_t>(fields.tm_year + 1900);
    wMonth = static_cast<std::uint16_t>(fields.tm_mon + 1);
    wDayOfWeek = static_cast<std::uint16_t>(fields.tm_wday);
    wDay = static_cast<std::uint16_t>(fields.tm_mday);
    wHour = static_cast<std::uint16_t>(fields.tm_hour);
    wMinute = static_cast<std::uint16_t>(fields.tm_min);
    wSecond = static_cast<std::uint16_t>(fields.tm_sec);
    wMilliseconds = static_cast<std::uint16_t>(count / 10000 % 1000);
    return true;
}
