#pragma once

#include <QFile>
#include <QJsonArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>

namespace loggerprocess {

// The logger process's own log: every Qt message of the process goes, from
// its level up, to rotating files "<prefix>LoggerProcess_<date>__<time>.log"
// in the application's "appdata" folder, and, while adding is enabled, as a
// record into the log collector's current batch, whatever its level. State is
// kept once per process; any thread may log.
class MessageHandler {
public:
    // Files are renewed once the current one has grown past this.
    static constexpr qint64 kMaximumFileSize = 1048576;
    // How many of the process's files a clean-up keeps.
    static constexpr int kKeptFiles = 5;

    // Takes the user write path as the log folder, removes old files, chooses
    // the current file and installs the handler. Without a log folder (it
    // could not be created) nothing is written to a file.
    static void setCustomMessageHandler(const QString& prefix);
    // The minimum level written to the file, on the scale of "LogLevel"
    // (1 debug ... 5 fatal; 6 writes nothing).
    static void setLogLevel(int level);
    // The collector's batch and its lock; both are held weakly, so nothing is
    // added once the collector is gone.
    static void setLogCollector(const std::shared_ptr<QJsonArray>& batch,
                                const std::shared_ptr<std::mutex>& batchMutex);
    static void enableAddingLogsIntoRequests(bool enable);

    static void fileMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // The newest of the folder's own files when it is smaller than the limit;
    // otherwise a new file.
    static std::unique_ptr<QFile> checkLatestFile(const QString& folder, const QString& prefix);
    // A file of a new name from the current local date and time, not yet
    // created.
    static std::unique_ptr<QFile> createLogFile(const QString& folder, const QString& prefix);
    // Keeps the newest five of the folder's own files.
    static void deleteOldLogFiles(const QString& folder);

    // The process's own files are the plain files of its user in the folder
    // whose names contain this.
    static constexpr const char* kApplicationName = "LoggerProcess";
};

}  // namespace loggerprocess
