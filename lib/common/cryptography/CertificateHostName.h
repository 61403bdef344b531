#pragma once

#include <cstddef>
#include <string>

typedef struct x509_st X509;

namespace cryptography {

// Whether a server certificate is issued for the host, as RFC 6125 has it:
// a host name must match one of the DNS names among the alternative names
// (a wildcard only in the leftmost label), and the last Common
// Name counts only when the certificate lists no DNS name at all; an IP
// address must be among the alternative IP addresses, or be the last Common
// Name of a certificate without alternative names. Letter case aside; an
// empty host matches nothing.
bool CertificateNamesHost(X509* certificate, const std::string& host);
// The same for a certificate in DER; false when it does not decode.
bool CertificateNamesHost(const unsigned char* der, std::size_t length, const std::string& host);

}  // namespace cryptography
