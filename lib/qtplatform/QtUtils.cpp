/*
 * Asks Qt for the system time zone's standard-time name and returns it as UTF-8.
 */
#include "qtplatform/QtUtils.h"

#include <QLocale>
#include <QTimeZone>

namespace QtUtils {

std::string getTimeZone() {
    return QTimeZone::systemTimeZone()
        .displayName(QTimeZone::StandardTime, QTimeZone::LongName, QLocale())
        .toUtf8()
        .toStdString();
}

}  // namespace QtUtils
