#pragma once

#include "qtplatform/SslErrorCode.h"

#include <QList>
#include <QSslError>

// Conversions between the program's SSL error codes and Qt's.
namespace SslError {

QSslError::SslError toQSslError(ErrorCode code);
ErrorCode toErrorCode(QSslError::SslError error);

// For each value to ignore, in its order, the first error that occurred with
// that value; values that match no error add nothing.
QList<QSslError> findByErrorCode(const QList<QSslError>& errors, const QList<QSslError::SslError>& codes);

}  // namespace SslError
