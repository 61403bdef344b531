/*
 * Defines the categories the header declares; the quoted strings are their runtime names.
 */
#include "loggerprocess/LoggingCategories.h"

namespace loggerprocess {

Q_LOGGING_CATEGORY(HttpNetworkManagerLog, "HttpNetworkManager")
Q_LOGGING_CATEGORY(LogCollectorLog, "LogCollector")
Q_LOGGING_CATEGORY(LocalSocketServerLog, "LocalSocketServer")

}  // namespace loggerprocess
