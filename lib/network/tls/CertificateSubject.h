#pragma once

#include <openssl/x509.h>

#include <string>

namespace network {

// The certificate's subject in OpenSSL's one-line form, cut to 255
// characters as log lines carry it.
std::string CertificateSubject(X509* certificate);

}  // namespace network
