/*
 * Turns a Qt message into a line of the process's own log. The factory takes level, time and
 * thread once, at the moment of the call, and both the text line and the batch record are made
 * from those same values, so the two agree.
 */
#include "loggerprocess/OwnLogLine.h"

#include "loggerprocess/MessageHandler.h"

#include <QDateTime>
#include <QThread>

#include <cstring>

namespace loggerprocess {

namespace {

struct LevelOf {
    const char* word;
    int level;
};

LevelOf levelOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return {"Debug", 1};
        case QtInfoMsg: return {"Info", 2};
        case QtWarningMsg: return {"Warning", 3};
        case QtCriticalMsg: return {"Error", 4};
        case QtFatalMsg: return {"Fatal", 5};
    }
    return {"", 0};
}

// Qt names the category of a message logged without one "default".
QString categoryOf(const QMessageLogContext& context) {
    // A null category and Qt's "default" both become empty, so fileLine writes "default" for them
    // while record leaves the field empty.
    if (context.category == nullptr || std::strcmp(context.category, "default") == 0) {
        return QString();
    }
    return QString::fromUtf8(context.category);
}

}  // namespace

QString ownLogTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString ownLogThreadId() {
    // Base 16 without padding: an id of 255 gives "0xff".
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

// Must run on the thread that logged the message, since the id taken is the caller's.
OwnLogLine OwnLogLine::of(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const LevelOf level = levelOf(type);
    OwnLogLine line;
    line.word = QString::fromLatin1(level.word);
    line.level = level.level;
    line.time = ownLogTime();
    line.threadId = ownLogThreadId();
    line.category = categoryOf(context);
    line.message = message;
    return line;
}

QString OwnLogLine::fileLine(const QString& processId) const {
    // This form of arg fills the places in one pass, so a "%1" inside the message stays as it is.
    return QStringLiteral("[%1][%2][%3][%4][%5]: %6\n")
        .arg(time, processId, word, QLatin1String(MessageHandler::kApplicationName),
             category.isEmpty() ? QStringLiteral("default") : category, message);
}

JsonDataTypes::JsonLog OwnLogLine::record(const QString& processId) const {
    return JsonDataTypes::JsonLog(time, processId, threadId, word, QLatin1String(MessageHandler::kApplicationName),
                                  category, message);
}

}  // namespace loggerprocess
