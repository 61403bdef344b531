#pragma once

#include <QString>

namespace loggerprocess {

// Text from outside the process (a server's answer, a client's record, the
// updater's file) as a log line may carry it: control characters shown, so
// that it cannot forge a line of its own. The process's own log keeps
// backslashes as they are.
QString foreignText(const QString& text);

}  // namespace loggerprocess
