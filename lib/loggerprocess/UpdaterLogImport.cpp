// The import of the unattended updater's log: a semicolon-separated file that
// the updater ends with "finished". The files lie in the current folder's
// "appdata"; only plain files are read, since the folder may be writable by
// the installation's user while the process runs as root.
#include "loggerprocess/LogCollector.h"

#include "loggerprocess/ForeignText.h"
#include "loggerprocess/LoggingCategories.h"
#include "loggerprocess/PlainFiles.h"

#include "common/logging/JsonLogEvent.h"
#include "common/util/Json.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <future>
#include <thread>

namespace loggerprocess {

namespace {

const QString kUpdaterLog = QStringLiteral("appdata/UnattendedUpdater.csv");
const QString kUpdaterLogCopy = QStringLiteral("appdata/UnattendedUpdaterCopy.csv");
constexpr int kFields = 9;
// The end mark counts within the file's last bytes.
constexpr std::int64_t kMarkWindow = 10;

QStringList forLog(const QStringList& fields) {
    QStringList shown;
    for (const QString& field : fields) {
        shown << foreignText(field);
    }
    return shown;
}

common::JsonLogEvent eventOf(const QStringList& fields) {
    common::JsonLogEvent event;
    event.time = fields[0].toStdString();
    event.level = fields[1].toStdString();
    event.app = fields[2].toStdString();
    event.facility = fields[3].toStdString();
    event.tag = fields[4].toStdString();
    event.sessionId = fields[5].toStdString();
    event.message = fields[6].toStdString();
    event.processId = fields[7].toStdString();
    event.threadId = fields[8].toStdString();
    return event;
}

}  // namespace

bool LogCollector::isUpdaterLogFileExists() {
    return plainFileFacts(kUpdaterLog).has_value();
}

bool LogCollector::checkUpdaterLogsForSignal(std::chrono::milliseconds timeout) {
    qCInfo(LogCollectorLog) << "Checking for updater logs";
    updaterLogPolling = true;
    std::future<bool> finished = std::async(std::launch::async, [this, interval = settings.updaterPollInterval] {
        for (;;) {
            const auto tail = readPlainFileTail(kUpdaterLog, kMarkWindow);
            if (tail && tail->contains("finished")) {
                qCInfo(LogCollectorLog) << "Finished signal found.";
                return true;
            }
            std::this_thread::sleep_for(interval);
            if (!updaterLogPolling) {
                return false;
            }
        }
    });
    const bool found = finished.wait_for(timeout) == std::future_status::ready && finished.get();
    updaterLogPolling = false;
    // Imported whether or not the mark came.
    readFromUpdaterLogs();
    if (finished.valid()) {
        finished.wait();
    }
    return found;
}

void LogCollector::readFromUpdaterLogs() {
    // A copy left from an earlier run is never replaced: it is read first,
    // and the updater's file waits for the next import.
    QFile::rename(kUpdaterLog, kUpdaterLogCopy);
    const auto content = readPlainFile(kUpdaterLogCopy);
    if (!content) {
        qCWarning(LogCollectorLog) << "Cannot open updater log file";
        return;
    }
    // The updater writes in the Mac's locale encoding, UTF-8, whatever this
    // process's locale says.
    QTextStream lines(*content);
    lines.setCodec("UTF-8");
    while (!lines.atEnd()) {
        const QStringList fields = lines.readLine().split(QLatin1Char(';'));
        if (fields.size() < kFields) {
            qCWarning(LogCollectorLog) << "Could not create JsonLogEvents. " << forLog(fields);
            continue;
        }
        std::string text;
        if (!common::util::json_serialize(eventOf(fields), text)) {
            qCWarning(LogCollectorLog) << "Serialize JsonLogEvents failed: " << forLog(fields);
            continue;
        }
        addLog(QJsonDocument::fromJson(QByteArray::fromStdString(text)));
    }
    QFile::remove(kUpdaterLogCopy);
}

}  // namespace loggerprocess
