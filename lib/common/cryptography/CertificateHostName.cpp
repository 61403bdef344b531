/*
 * Decides whether an X.509 certificate was issued for a given host. The DER form decodes the
 * certificate and passes it to the main form, which first sorts the host into address or name.
 * Names go wholly to OpenSSL's check; addresses are checked by OpenSSL against the alternative
 * names, with a fallback to the Common Name made here.
 */
#include "common/cryptography/CertificateHostName.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include <memory>

namespace cryptography {

namespace {

// Whether the certificate lists alternative names of the kind.
bool hasAlternativeName(X509* certificate, int kind) {
    // The decoded list belongs to the caller, which is why it is freed below.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
        found = sk_GENERAL_NAME_value(names, i)->type == kind;
    }
    GENERAL_NAMES_free(names);
    return found;
}

// The subject's last Common Name as text; empty when there is none or it
// holds a NUL.
std::string lastCommonName(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    int index = -1;
    int last = -1;
    // Each search starts after the index it is given, so -1 begins at the first entry. With Common
    // Names at 1 and 3 the loop sees 1, 3 and then -1, leaving 3 in last.
    while ((index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0) {
        last = index;
    }
    if (last < 0) {
        return std::string();
    }
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
    if (length < 0) {
        return std::string();
    }
    std::string name(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    // A name with an embedded NUL could read as a shorter one elsewhere. The empty string returned
    // instead can match no host, as empty hosts are refused before this is called.
    return name.find('\0') == std::string::npos ? name : std::string();
}

bool isAddress(const std::string& host) {
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    return !error;
}

}  // namespace

bool CertificateNamesHost(X509* certificate, const std::string& host) {
    if (certificate == nullptr || host.empty()) {
        return false;
    }
    if (isAddress(host)) {
        // Only 1 means a match; 0 is a mismatch and negative values are errors, so a plain truth
        // test would accept errors.
        if (X509_check_ip_asc(certificate, host.c_str(), 0) == 1) {
            return true;
        }
        // One DNS or IP entry is enough to rule out the Common Name; other kinds, such as e-mail,
        // do not count. The comparison is by exact text, so a Common Name "0:0:0:0:0:0:0:1" does
        // not match the host "::1".
        const bool alternatives = hasAlternativeName(certificate, GEN_DNS) || hasAlternativeName(certificate, GEN_IPADD);
        return !alternatives && lastCommonName(certificate) == host;
    }
    // OpenSSL's own check looks at the Common Name only when there is no
    // DNS name among the alternative names.
    return X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1;
}

bool CertificateNamesHost(const unsigned char* der, std::size_t length, const std::string& host) {
    // d2i_X509 advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = der;
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)),
                                                           &X509_free);
    return certificate && CertificateNamesHost(certificate.get(), host);
}

}  // namespace cryptography
