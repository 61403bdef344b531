#pragma once

#include "common/logging/ILogger.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace network {

// Fills a TLS context's trust store from the platform's certificate stores
// and sets how chains are built. Every certificate it looks at is logged.
class CertificateStoreManager {
public:
    // The platform's manager; never empty.
    static std::shared_ptr<CertificateStoreManager> Create();

    virtual ~CertificateStoreManager();

    virtual void ImportCertificates(const SSL_CTX* context) = 0;

    // Adds one DER certificate to the store if it is a CA certificate valid
    // now; anything else is skipped with a log line saying why.
    void AddCertificate(const unsigned char* der, int length, X509_STORE* store);
    // Chain building prefers the trust store's certificates over
    // intermediates the peer sends.
    void SetVerificationParameters(SSL_CTX* context);

protected:
    CertificateStoreManager();

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace network
