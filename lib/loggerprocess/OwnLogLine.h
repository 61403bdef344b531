#pragma once

#include "loggerprocess/JsonDataTypes.h"

#include <QString>
#include <QtGlobal>

namespace loggerprocess {

// One Qt message of the process as its own log shows it.
struct OwnLogLine {
    // The message's level word ("Debug", "Info", "Warning", "Error",
    // "Fatal"; empty for another type) and its level on the "LogLevel" scale.
    QString word;
    int level = 0;
    // The local time, "yyyy-MM-ddTHH:mm:ss.zzz".
    QString time;
    QString threadId;
    // Empty when the message names no category.
    QString category;
    QString message;

    static OwnLogLine of(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // "[time][pid][word][LoggerProcess][category]: message" and a line end;
    // the category reads "default" when there is none.
    QString fileLine(const QString& processId) const;
    // The line as a record of the batch.
    JsonDataTypes::JsonLog record(const QString& processId) const;
};

// The local time as the process's log records write it.
QString ownLogTime();
// The calling thread's id as a pointer value: "0x" and lower-case hex digits.
QString ownLogThreadId();

}  // namespace loggerprocess
