#include "rc/log/LogWrapper.h"

#include "inputlib/ZQXLogger.h"
#include "rc/log/LogLevels.h"
#include "rc/log/LogWriter.h"

#include <new>

namespace rc {

namespace {
// Accepted by the in-house logger and not used.
constexpr unsigned long long kInHouseLoggerReserve = 50;
}  // namespace

LogWrapper::LogWrapper() = default;

LogWrapper::~LogWrapper() {
    if (g_pZQXLogger != nullptr) {
        CZQXLogger* logger = g_pZQXLogger;
        // In-house calls see no logger from here on.
        g_pZQXLogger = nullptr;
        delete logger;
    }
}

bool LogWrapper::init(common::ILogger::Level level) {
    if (g_pZQXLogger == nullptr) {
        g_pZQXLogger = new (std::nothrow) CZQXLogger(inHouseLevelOf(level), L"", false, kInHouseLoggerReserve);
        if (g_pZQXLogger == nullptr) {
            return false;
        }
    }
    auto* writer = new (std::nothrow) LogWriter();
    if (writer == nullptr) {
        return false;
    }
    if (!g_pZQXLogger->RegisterWriter(writer)) {
        // A refused writer stays ours.
        delete writer;
        return false;
    }
    return true;
}

}  // namespace rc
