/*
 * Defines the category functions declared in the header; the quoted string is the name Qt's
 * logging rules match.
 */
#include "qtplatform/LoggingCategories.h"

Q_LOGGING_CATEGORY(lcMainThread, "MainThread")
Q_LOGGING_CATEGORY(lcProcess, "Process")
Q_LOGGING_CATEGORY(lcLocalSocket, "LocalSocket")
Q_LOGGING_CATEGORY(lcLocalSocketServer, "LocalSocketServer")
Q_LOGGING_CATEGORY(lcProxyAuthenticator, "ProxyAuthenticator")
Q_LOGGING_CATEGORY(lcHttpQuery, "HttpQuery")
Q_LOGGING_CATEGORY(lcWebSocket, "WebSocket")
