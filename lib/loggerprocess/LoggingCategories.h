#pragma once

#include <QLoggingCategory>

namespace loggerprocess {

// One Qt logging category per class of the logger process, named after it;
// the process's own log shows the name beside every line.
Q_DECLARE_LOGGING_CATEGORY(HttpNetworkManagerLog)
Q_DECLARE_LOGGING_CATEGORY(LogCollectorLog)
Q_DECLARE_LOGGING_CATEGORY(LocalSocketServerLog)

}  // namespace loggerprocess
