#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace common {
class ILogger;
}  // namespace common

// Qt's log output, the adapter's own and Qt's, as entries of the program's
// logger "QtPlatform": "[ category ] message" at the matching level.
namespace QtPlatform {

// The logger that receives the messages; nullptr drops them. The platform
// sets it while it exists.
void setLogger(const common::ILogger* logger);
// Makes loggerMessageOutput the process-wide Qt message handler.
void installMessageHandler();

}  // namespace QtPlatform

void loggerMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
