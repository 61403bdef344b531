/*
 * Reads the keychain certificates as DER, parses them and installs them as the CA list of Qt's
 * default TLS configuration.
 */
#include "qtplatform/KeychainTrust.h"

#include "macos/KeychainCertificates.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <vector>

int trustKeychainCertificates() {
    QList<QSslCertificate> certificates;
    for (const std::vector<unsigned char>& der : macos::copyKeychainCertificates()) {
        const QSslCertificate certificate(
            QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<int>(der.size())), QSsl::Der);
        // Data that Qt cannot parse gives a null certificate, which is neither installed nor
        // counted.
        if (!certificate.isNull()) {
            certificates.append(certificate);
        }
    }
    // Starts from the current default, so its other settings survive.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return certificates.size();
}
