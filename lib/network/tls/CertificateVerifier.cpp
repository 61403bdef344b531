/*
 * Answers OpenSSL's verify callback during a handshake. A call goes from CertificateVerifier to
 * the logging base, whose virtual verify hands it to HostNameVerification; that verdict is logged
 * and returned unchanged.
 */
#include "network/tls/CertificateVerifier.h"

#include "common/cryptography/CertificateHostName.h"
#include "network/tls/CertificateSubject.h"

#include <openssl/x509.h>

namespace network {

std::shared_ptr<ICertificateVerifier> ICertificateVerifier::Create(const std::string& host) {
    return std::make_shared<CertificateVerifier>(host);
}

verbose_verification_base::verbose_verification_base()
    : _logger(common::ILogger::create("verbose_verification_base")) {}

verbose_verification_base::~verbose_verification_base() = default;

bool verbose_verification_base::operator()(bool preverified, boost::asio::ssl::verify_context& context) const {
    X509_STORE_CTX* store = context.native_handle();
    // Borrowed from the verify context, so it is not freed; it can be null when an error concerns
    // no particular certificate, hence the substitute name below.
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    const std::string subject = certificate != nullptr ? CertificateSubject(certificate) : "unknown certificate";
    if (!preverified) {
        const int code = X509_STORE_CTX_get_error(store);
        const std::string line = "Pre-verify error with " + subject + ", code " + std::to_string(code) + ": " +
                                 X509_verify_cert_error_string(code);
        _logger->warning("%s", line.c_str());
    }
    const bool verdict = verify(preverified, context);
    const std::string line = "Verifying " + subject + (verdict ? " succeeds" : " fails");
    if (verdict) {
        _logger->debug("%s", line.c_str());
    } else {
        _logger->warning("%s", line.c_str());
    }
    return verdict;
}

bool HostNameVerification::operator()(bool preverified, boost::asio::ssl::verify_context& context) const {
    X509_STORE_CTX* store = context.native_handle();
    // Depth 0 is the server's own certificate: in a chain of three, depths 2 and 1 keep OpenSSL's
    // verdict and only depth 0 is compared with the host. A false preverified is returned as it
    // came, so a matching name cannot turn a refusal into acceptance.
    if (!preverified || X509_STORE_CTX_get_error_depth(store) > 0) {
        return preverified;
    }
    return cryptography::CertificateNamesHost(X509_STORE_CTX_get_current_cert(store), _host);
}

CertificateVerifier::CertificateVerifier(const std::string& host) : _verification(HostNameVerification(host)) {}

bool CertificateVerifier::operator()(bool preverified, boost::asio::ssl::verify_context& context) const {
    return _verification(preverified, context);
}

}  // namespace network
