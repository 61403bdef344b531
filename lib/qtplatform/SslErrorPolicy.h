#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QSslError>

// The SSL policy of HTTP queries and web sockets: of the errors a connection
// reported, exactly those whose kind is on the ignore list may be ignored (the
// first error of each listed kind). Logs the errors and the decision in the
// caller's category and returns the errors to ignore; the connection goes on
// only when they are all of the reported ones.
QList<QSslError> sslErrorsToIgnore(const QList<QSslError>& reported, const QList<QSslError::SslError>& ignoreList,
                                   const QLoggingCategory& (*category)());
