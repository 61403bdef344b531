#pragma once

#include "network/tls/CertificateStoreManager.h"

#include <vector>

namespace network {

// Takes the certificates of the system's root and CA keychains and of the
// user's keychains, in that order. No trust setting is consulted: every
// CA certificate valid now becomes a trust anchor.
class CertificateStoreManagerMac : public CertificateStoreManager {
public:
    void ImportCertificates(const SSL_CTX* context) override;
    void ImportCertificates(X509_STORE* store, const std::vector<std::vector<unsigned char>>& certificates);
};

}  // namespace network
