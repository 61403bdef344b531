#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

// The SSL policy of HTTP queries and web sockets: of the errors a connection
// reported, exactly those whose kind is on the ignore list may be ignored (the
// first error of each listed kind). Logs the errors and the decision in the
// caller's category and returns the errors to ignore; the connection goes on
// only when they are all of the reported ones.
QList<QSslError> sslErrorsToIgnore(const QList<QSslError>& reported, const QList<QSslError::SslError>& ignoreList,
                                   const QLoggingCategory& (*category)());

// Whether the certificate the peer showed after the handshake names the
// URL's host as RFC 6125 has it: a DNS alternative name must match, the
// Common Name counts only without any (Qt also takes a Common Name beside
// alternative names that do not match). True as well when the ignore list
// lets a host-name mismatch through, or for a connection without TLS. A
// refusal is logged in the caller's category.
bool peerCertificateNamesHost(const QSslCertificate& certificate, const QUrl& url,
                              const QList<QSslError::SslError>& ignoreList, const QLoggingCategory& (*category)());
