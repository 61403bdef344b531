#include "network/tls/AsyncSSLContext.h"

#include "network/tls/CertificateStoreManager.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace network {

// No minimum or maximum protocol version and no security level are set: the
// system's OpenSSL policy stands. On Debian that is security level 2 (keys of
// at least 112 bits of strength, no SHA-1 signatures) with TLS 1.2 as the
// oldest protocol that can meet it, so peers that only speak TLS 1.0 or 1.1,
// or show weak keys, are refused rather than let in by lowering the policy.
AsyncSSLContext::AsyncSSLContext() : boost::asio::ssl::context(boost::asio::ssl::context::sslv23) {
    set_options(boost::asio::ssl::context::no_sslv3);
    ERR_clear_error();
    // Without OpenSSL's own locations the keychains' certificates still
    // anchor verification.
    if (SSL_CTX_set_default_verify_paths(native_handle()) != 1) {
        ERR_clear_error();
    }
    set_verify_mode(boost::asio::ssl::verify_peer);
    if (const std::shared_ptr<CertificateStoreManager> manager = CertificateStoreManager::Create()) {
        manager->ImportCertificates(native_handle());
        manager->SetVerificationParameters(native_handle());
    }
}

}  // namespace network
