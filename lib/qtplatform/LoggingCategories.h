#pragma once

#include <QLoggingCategory>

// Each class of the adapter logs in a Qt category named after it; the log
// bridge puts the name in front of every entry.
Q_DECLARE_LOGGING_CATEGORY(lcMainThread)
Q_DECLARE_LOGGING_CATEGORY(lcProcess)
Q_DECLARE_LOGGING_CATEGORY(lcLocalSocket)
Q_DECLARE_LOGGING_CATEGORY(lcLocalSocketServer)
Q_DECLARE_LOGGING_CATEGORY(lcProxyAuthenticator)
Q_DECLARE_LOGGING_CATEGORY(lcHttpQuery)
Q_DECLARE_LOGGING_CATEGORY(lcWebSocket)
