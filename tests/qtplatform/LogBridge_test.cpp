/*
 * Sends messages through Qt's logging macros and checks the entries they become in our own log.
 * The installed handler passes each one to the logger given to setLogger, with the category in
 * brackets before the text.
 */
#include "qtplatform/QtLogBridge.h"

#include "common/logging/ILogger.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

using Level = common::ILogger::Level;

Q_LOGGING_CATEGORY(lcTestProcess, "Process")

TEST(QtLogBridge, QtMessagesBecomeEntriesOfTheQtPlatformLoggerWithTheirCategory) {
    testsupport::LogCapture capture;
    auto logger = common::ILogger::create("QtPlatform");
    // The bridge gets a bare pointer while this test owns the logger, so it is taken back below
    // before the logger goes.
    QtPlatform::setLogger(logger.get());
    QtPlatform::installMessageHandler();

    // QDebug by default puts spaces between items and quotes a QString.
    qCDebug(lcTestProcess) << "started" << 42 << QStringLiteral("/a path");
    qCInfo(lcTestProcess).noquote().nospace() << "as" << QStringLiteral("-is");
    qCWarning(lcTestProcess) << "warned";
    qCCritical(lcTestProcess) << "failed";
    qDebug("stopping");
    QtPlatform::setLogger(nullptr);
    // With no logger set this must leave no entry, so the list below ends at "stopping".
    qWarning("after the platform went");
    capture.stop();

    std::vector<std::pair<Level, std::string>> entries;
    for (const auto& record : capture.sink().records()) {
        EXPECT_EQ(record._facility, "QtPlatform");
        entries.emplace_back(record._level, record._message);
    }
    EXPECT_EQ(entries, (std::vector<std::pair<Level, std::string>>{
                           {Level::Debug, "[ Process ] started 42 \"/a path\""},
                           {Level::Info, "[ Process ] as-is"},
                           {Level::Warning, "[ Process ] warned"},
                           {Level::Error, "[ Process ] failed"},
                           {Level::Debug, "[ default ] stopping"},
                       }));
}

}  // namespace
