#include "network/tls/CertificateSubject.h"

#include <openssl/crypto.h>

namespace network {

std::string CertificateSubject(X509* certificate) {
    // Rendered whole and then cut: into a short buffer OpenSSL would leave out
    // every name entry that does not fit completely.
    char* whole = X509_NAME_oneline(X509_get_subject_name(certificate), nullptr, 0);
    if (whole == nullptr) {
        return std::string();
    }
    std::string subject(whole);
    OPENSSL_free(whole);
    if (subject.size() > 255) {
        subject.resize(255);
    }
    return subject;
}

}  // namespace network
