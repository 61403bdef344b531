#include "qtplatform/SslErrorPolicy.h"

#include "qtplatform/SslError.h"

QList<QSslError> sslErrorsToIgnore(const QList<QSslError>& reported, const QList<QSslError::SslError>& ignoreList,
                                   const QLoggingCategory& (*category)()) {
    qCCritical(category) << "SSL errors:" << reported;
    const QList<QSslError> matched = SslError::findByErrorCode(reported, ignoreList);
    qCDebug(category) << "matched errors:" << matched;
    if (matched.size() != reported.size()) {
        qCWarning(category) << "one or more errors won't be ignored";
    }
    if (!matched.isEmpty()) {
        qCWarning(category) << "ignoring SSL errors:" << matched;
    }
    return matched;
}
