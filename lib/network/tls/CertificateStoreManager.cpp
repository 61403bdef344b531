#include "network/tls/CertificateStoreManager.h"

#include "common/datetime/DateTime.h"
#include "network/tls/CertificateSubject.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <string>

namespace network {

namespace {

std::time_t secondsSince1970(const datetime::CDateTime& time) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return static_cast<std::time_t>((time.Time() - epoch).total_seconds());
}

// The first error of OpenSSL's queue, which is then emptied so that it does
// not surface in a later, unrelated report.
unsigned long takeFirstError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code;
}

}  // namespace

CertificateStoreManager::CertificateStoreManager() : _logger(common::ILogger::create("CertificateStoreManager")) {}

CertificateStoreManager::~CertificateStoreManager() = default;

void CertificateStoreManager::AddCertificate(const unsigned char* der, int length, X509_STORE* store) {
    // The first error after decoding must be the decoder's own, not one that
    // an earlier, unrelated call left in this thread's queue.
    ERR_clear_error();
    const unsigned char* cursor = der;
    X509* certificate = d2i_X509(nullptr, &cursor, length);
    if (certificate == nullptr) {
        const std::string line = "OpenSSL error " + std::to_string(takeFirstError()) + " when parsing certificate";
        _logger->warning("%s", line.c_str());
        return;
    }
    const std::string subject = CertificateSubject(certificate);
    std::time_t now = secondsSince1970(datetime::CDateTime::Now());
    std::string line;
    bool trace = true;
    // X509_cmp_time: -1 for a time at or before now, 1 for later, 0 when it
    // cannot be compared.
    if (X509_cmp_time(X509_get0_notBefore(certificate), &now) != -1) {
        line = "Certificate not yet valid: " + subject;
    } else if (X509_cmp_time(X509_get0_notAfter(certificate), &now) != 1) {
        line = "Certificate already expired: " + subject;
    } else if ((X509_get_extension_flags(certificate) & EXFLAG_INVALID) != 0) {
        // A certificate whose extensions do not parse says nothing reliable
        // about what it may vouch for.
        line = "Certificate extensions do not parse: " + subject;
    } else if (X509_STORE_add_cert(store, certificate) == 1) {
        line = "Certificate imported: " + subject;
    } else {
        line = "OpenSSL error " + std::to_string(takeFirstError()) + " when importing certificate: " + subject;
        trace = false;
    }
    if (trace) {
        _logger->trace("%s", line.c_str());
    } else {
        _logger->warning("%s", line.c_str());
    }
    // The checks of a certificate whose extensions do not parse leave their
    // errors in the queue; they are no one else's.
    ERR_clear_error();
    X509_free(certificate);
}

void CertificateStoreManager::SetVerificationParameters(SSL_CTX* context) {
    X509_VERIFY_PARAM* parameters = X509_VERIFY_PARAM_new();
    if (parameters == nullptr) {
        return;
    }
    if (X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_TRUSTED_FIRST) != 1) {
        _logger->warning("Failed to set X509 flag 'trusted certificate first'.");
    } else if (SSL_CTX_set1_param(context, parameters) != 1) {
        _logger->warning("Failed to set parameter X509 'trusted certificate first'.");
    }
    X509_VERIFY_PARAM_free(parameters);
}

}  // namespace network
