/*
 * Receives the Qt messages of the process and passes each on two independent ways: to a log file,
 * if its level is high enough, and to the collector's batch, while adding is enabled. The file way
 * picks, rotates and cleans up files under one lock; the batch way reaches the batch through weak
 * pointers under another. setCustomMessageHandler prepares the file state before it installs the
 * handler, and setLogCollector may follow later, as lines before it simply join no batch.
 */
#include "loggerprocess/MessageHandler.h"

#include "loggerprocess/JsonDataTypes.h"
#include "loggerprocess/OwnLogLine.h"
#include "loggerprocess/PlainFiles.h"

#include "common/util/ApplicationPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <vector>

namespace loggerprocess {

namespace {

// The mutex guards the other members. The current file serves as a holder of the path and is not
// opened here; null means that no line is written to a file.
struct FileState {
    std::mutex mutex;
    QString folder;
    QString prefix;
    std::unique_ptr<QFile> current;
};

FileState& fileState() {
    static FileState state;
    return state;
}

std::atomic<int> configuredLevel{2};
std::atomic<bool> addingEnabled{true};

struct BatchLink {
    std::mutex mutex;
    std::weak_ptr<QJsonArray> batch;
    std::weak_ptr<std::mutex> batchMutex;
};

BatchLink& batchLink() {
    static BatchLink link;
    return link;
}

// Read without a lock, so it has to be set before other threads log.
QString& processId() {
    static QString id;
    return id;
}

struct OwnFile {
    QString path;
    QString name;
    std::int64_t modified;
    std::int64_t size;
};

// Oldest first; ties by name.
std::vector<OwnFile> ownFiles(const QString& folder) {
    std::vector<OwnFile> files;
    // An empty path would make QDir list the current folder, and the clean-up would then delete
    // files there.
    if (folder.isEmpty()) {
        return files;
    }
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*%1*").arg(QLatin1String(MessageHandler::kApplicationName))},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // Files of other users are left out, so they are neither continued nor deleted.
        const auto facts = plainFileFacts(path);
        if (facts && facts->ownedByProcessUser) {
            files.push_back({path, name, facts->modified, facts->size});
        }
    }
    std::sort(files.begin(), files.end(), [](const OwnFile& a, const OwnFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    return files;
}

// Gives 0 for a file that does not exist yet, so a freshly named one is not rotated before its
// first line.
std::int64_t sizeOf(const QFile& file) {
    const auto facts = plainFileFacts(file.fileName());
    return facts ? facts->size : 0;
}

void addToBatch(const QJsonObject& record) {
    std::shared_ptr<QJsonArray> batch;
    std::shared_ptr<std::mutex> batchMutex;
    {
        // The link's lock is released before the batch's is taken, so the two are never held
        // together. The shared pointers keep the batch and its mutex alive until the append is
        // done.
        BatchLink& link = batchLink();
        std::lock_guard<std::mutex> lock(link.mutex);
        batch = link.batch.lock();
        batchMutex = link.batchMutex.lock();
    }
    if (!batch || !batchMutex) {
        return;
    }
    // A thread that already holds the batch lock must not log while adding is enabled, or it would
    // block here on itself.
    std::lock_guard<std::mutex> lock(*batchMutex);
    batch->append(record);
}

void writeToFile(const QString& line) {
    FileState& state = fileState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.current) {
        return;
    }
    // The size is checked before the append, so a file may pass the limit by its last line. The
    // clean-up runs before the new name is chosen: five files stay and the new one makes six until
    // the next clean-up.
    if (sizeOf(*state.current) > MessageHandler::kMaximumFileSize) {
        MessageHandler::deleteOldLogFiles(state.folder);
        state.current = MessageHandler::createLogFile(state.folder, state.prefix);
    }
    // A file that cannot be written loses the line, silently: there is no
    // other place to report it.
    appendToOwnPlainFile(state.current->fileName(), line.toUtf8());
}

}  // namespace

void MessageHandler::setCustomMessageHandler(const QString& prefix) {
    // The folder is made, not writable by others, where the process
    // runtime makes it; empty when that fails, and then no file is written
    // rather than one at the root folder.
    const QString folder = QString::fromStdString(common::util::getUserWritePath().string());
    processId() = QString::number(QCoreApplication::applicationPid());
    {
        FileState& state = fileState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.folder = folder;
        state.prefix = prefix;
        state.current.reset();
        if (!folder.isEmpty()) {
            deleteOldLogFiles(folder);
            state.current = checkLatestFile(folder, prefix);
        }
    }
    qInstallMessageHandler(&MessageHandler::fileMessageHandler);
}

void MessageHandler::setLogLevel(int level) {
    configuredLevel = level;
}

void MessageHandler::setLogCollector(const std::shared_ptr<QJsonArray>& batch,
                                     const std::shared_ptr<std::mutex>& batchMutex) {
    // Both pointers change under one lock, so addToBatch cannot pair one collector's batch with
    // another's mutex.
    BatchLink& link = batchLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    link.batch = batch;
    link.batchMutex = batchMutex;
}

void MessageHandler::enableAddingLogsIntoRequests(bool enable) {
    addingEnabled = enable;
}

void MessageHandler::fileMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const OwnLogLine line = OwnLogLine::of(type, context, message);
    // With level 2 configured, a line of level 1 skips the file but can still join the batch.
    if (line.level >= configuredLevel) {
        writeToFile(line.fileLine(processId()));
    }
    if (addingEnabled) {
        addToBatch(line.record(processId()).body);
    }
}

std::unique_ptr<QFile> MessageHandler::checkLatestFile(const QString& folder, const QString& prefix) {
    const std::vector<OwnFile> files = ownFiles(folder);
    // The newest file is continued whatever its prefix; at exactly 1048576 bytes a new one is
    // started.
    if (!files.empty() && files.back().size < kMaximumFileSize) {
        return std::make_unique<QFile>(files.back().path);
    }
    return createLogFile(folder, prefix);
}

std::unique_ptr<QFile> MessageHandler::createLogFile(const QString& folder, const QString& prefix) {
    const QDateTime now = QDateTime::currentDateTime();
    // The name contains kApplicationName, which is how ownFiles finds the file again.
    const QString name =
        prefix + QLatin1String(kApplicationName) +
        QStringLiteral("_%1__%2.log")
            .arg(now.toString(QStringLiteral("yyyyMMdd")), now.toString(QStringLiteral("HH_mm_ss_zzz")));
    return std::make_unique<QFile>(folder + QLatin1Char('/') + name);
}

void MessageHandler::deleteOldLogFiles(const QString& folder) {
    const std::vector<OwnFile> files = ownFiles(folder);
    if (files.size() <= static_cast<std::size_t>(kKeptFiles)) {
        return;
    }
    // With eight files, indexes 0 to 2 go, the oldest three. Adding on the left avoids an unsigned
    // subtraction that could wrap.
    for (std::size_t i = 0; i + kKeptFiles < files.size(); ++i) {
        // A file that cannot be removed is listed again next time.
        QFile::remove(files[i].path);
    }
}

}  // namespace loggerprocess
