#include "qtplatform/QtLogBridge.h"

#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"

#include <QString>

#include <cstring>
#include <mutex>
#include <optional>

namespace {

// The handler runs on any thread; the lock keeps the logger alive while an
// entry is handed to it, so clearing it never races with a message.
std::mutex gLoggerMutex;
const common::ILogger* gLogger = nullptr;

std::optional<common::ILogger::Level> levelOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return common::ILogger::Level::Debug;
        case QtInfoMsg: return common::ILogger::Level::Info;
        case QtWarningMsg: return common::ILogger::Level::Warning;
        case QtCriticalMsg: return common::ILogger::Level::Error;
        case QtFatalMsg: return common::ILogger::Level::Fatal;
    }
    return std::nullopt;
}

}  // namespace

namespace QtPlatform {

void setLogger(const common::ILogger* logger) {
    std::lock_guard<std::mutex> lock(gLoggerMutex);
    gLogger = logger;
}

void installMessageHandler() {
    qInstallMessageHandler(loggerMessageOutput);
}

}  // namespace QtPlatform

void loggerMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const auto level = levelOf(type);
    {
        std::lock_guard<std::mutex> lock(gLoggerMutex);
        if (gLogger == nullptr || !level) {
            return;
        }
        std::string text;
        if (context.category != nullptr && std::strlen(context.category) > 0) {
            text = std::string("[ ") + context.category + " ] ";
        }
        text += message.toUtf8().toStdString();
        gLogger->logEntry(*level, text);
    }
    if (type == QtFatalMsg) {
        // Qt aborts the process once this returns: write the entry out now,
        // or the reason for the end never reaches the log.
        common::Logger::stop();
    }
}
