/*
 * Passes the keychains' certificates one by one to AddCertificate, which decides whether each
 * enters the context's store.
 */
#include "network/tls/CertificateStoreManagerMac.h"

#include "macos/KeychainCertificates.h"

#include <climits>

namespace network {

std::shared_ptr<CertificateStoreManager> CertificateStoreManager::Create() {
    return std::make_shared<CertificateStoreManagerMac>();
}

void CertificateStoreManagerMac::ImportCertificates(const SSL_CTX* context) {
    // The context keeps ownership of the store, so nothing is freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (store == nullptr) {
        return;
    }
    ImportCertificates(store, macos::copyKeychainCertificates());
}

void CertificateStoreManagerMac::ImportCertificates(X509_STORE* store,
                                                    const std::vector<std::vector<unsigned char>>& certificates) {
    for (const auto& der : certificates) {
        // AddCertificate takes an int length, which a larger size would not survive; such entries
        // and empty ones are skipped unlogged.
        if (!der.empty() && der.size() <= static_cast<std::size_t>(INT_MAX)) {
            AddCertificate(der.data(), static_cast<int>(der.size()), store);
        }
    }
}

}  // namespace network
