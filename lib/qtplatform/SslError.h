#pragma once

#include "qtplatform/SslErrorCode.h"

#include <QList>
#include <QSslError>

#include <vector>

// Conversions between the program's SSL error codes and Qt's.
namespace SslError {

QSslError::SslError toQSslError(ErrorCode code);
ErrorCode toErrorCode(QSslError::SslError error);
// The same for each, in order: the codes a caller gives to ignore, the
// errors that occurred.
QList<QSslError::SslError> toQSslErrors(const std::vector<ErrorCode>& codes);
std::vector<ErrorCode> toErrorCodes(const QList<QSslError>& errors);

// For each value to ignore, in its order, the first error that occurred with
// that value; values that match no error add nothing.
QList<QSslError> findByErrorCode(const QList<QSslError>& errors, const QList<QSslError::SslError>& codes);

}  // namespace SslError
