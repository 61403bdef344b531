#include "loggerprocess/LoggingCategories.h"

namespace loggerprocess {

Q_LOGGING_CATEGORY(HttpNetworkManagerLog, "HttpNetworkManager")
Q_LOGGING_CATEGORY(LogCollectorLog, "LogCollector")

}  // namespace loggerprocess
