// Health-state checking: while uploads fail, the batches are held back, the
// process's own lines stay out of them, and a probe goes in their place.
#include "loggerprocess/LogCollector.h"

#include "loggerprocess/LoggingCategories.h"
#include "loggerprocess/MessageHandler.h"
#include "loggerprocess/OwnLogLine.h"

namespace loggerprocess {

void LogCollector::runHealthStateChecking(bool on) {
    if (healthStateChecking == on) {
        return;
    }
    if (on) {
        qCWarning(LogCollectorLog) << "Start network healthstate checking.";
    } else {
        qCInfo(LogCollectorLog) << "Stop network healthstate checking.";
    }
    healthStateChecking = on;
    MessageHandler::enableAddingLogsIntoRequests(!on);
}

QJsonArray LogCollector::prepareHealthStateCheckLog() const {
    const JsonDataTypes::JsonLog probe(ownLogTime(), QStringLiteral("0"), ownLogThreadId(), QStringLiteral("Info"),
                                       QLatin1String(MessageHandler::kApplicationName),
                                       QStringLiteral("LogCollectorLog"),
                                       QStringLiteral("Try to connect to the midden"));
    return QJsonArray{probe.body};
}

}  // namespace loggerprocess
