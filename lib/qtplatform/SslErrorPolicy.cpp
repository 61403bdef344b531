/*
 * Settles which SSL errors of a connection are ignored and whether its certificate names the
 * requested host. Both functions take the caller's ignore list and log to the caller's category;
 * neither acts on the connection, they just return an answer.
 */
#include "qtplatform/SslErrorPolicy.h"

#include "qtplatform/SslError.h"

#include "common/cryptography/CertificateHostName.h"

QList<QSslError> sslErrorsToIgnore(const QList<QSslError>& reported, const QList<QSslError::SslError>& ignoreList,
                                   const QLoggingCategory& (*category)()) {
    qCCritical(category) << "SSL errors:" << reported;
    const QList<QSslError> matched = SslError::findByErrorCode(reported, ignoreList);
    qCDebug(category) << "matched errors:" << matched;
    // Compares counts, so two reported errors of a value listed once, which match once, also bring
    // this warning.
    if (matched.size() != reported.size()) {
        qCWarning(category) << "one or more errors won't be ignored";
    }
    if (!matched.isEmpty()) {
        qCWarning(category) << "ignoring SSL errors:" << matched;
    }
    return matched;
}

bool peerCertificateNamesHost(const QSslCertificate& certificate, const QUrl& url,
                              const QList<QSslError::SslError>& ignoreList, const QLoggingCategory& (*category)()) {
    // A caller that ignores host name mismatches skips the comparison.
    if (certificate.isNull() || ignoreList.contains(QSslError::HostNameMismatch)) {
        return true;
    }
    const QByteArray der = certificate.toDer();
    // Turns an international host name into its ASCII form, since certificates carry that form.
    const QByteArray host = QUrl::toAce(url.host());
    if (cryptography::CertificateNamesHost(reinterpret_cast<const unsigned char*>(der.constData()),
                                           static_cast<std::size_t>(der.size()), host.toStdString())) {
        return true;
    }
    qCCritical(category).noquote() << "the server's certificate does not name the host" << QString::fromLatin1(host);
    return false;
}
