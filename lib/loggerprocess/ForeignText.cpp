/*
 * Converts to UTF-8 and back, so that common::foreignTextShown does the actual work.
 */
#include "loggerprocess/ForeignText.h"

#include "common/logging/ForeignText.h"

namespace loggerprocess {

QString foreignText(const QString& text) {
    return QString::fromStdString(common::foreignTextShown(text.toStdString()));
}

}  // namespace loggerprocess
