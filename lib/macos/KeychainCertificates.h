#pragma once

#include <string>
#include <vector>

namespace macos {

// The certificates of the system's keychains as the trust store takes them:
// first the system's root certificates, then its CA certificates and those of
// the user's keychains, each exported as DER. The stand-in reads the roots
// from the system's CA bundle and the rest from its certificate folder, whose
// files (PEM, one or more certificates each, or a single DER certificate)
// come in the order of their names. Bytes are handed on as found, so a file
// that holds no certificate is handed on as it is, for the reader to refuse.
std::vector<std::vector<unsigned char>> copyKeychainCertificates();

// The system's PEM bundle of root certificates:
// "/etc/ssl/certs/ca-certificates.crt" unless the process or a test sets
// another (an empty path: no roots).
void setSystemCertificateBundle(const std::string& path);
std::string systemCertificateBundle();

// The folder of further CA certificates, where an administrator, or a test,
// puts them: "/var/lib/quillon/certificates" unless set otherwise.
void setCertificateFolder(const std::string& folder);
std::string certificateFolder();

}  // namespace macos
