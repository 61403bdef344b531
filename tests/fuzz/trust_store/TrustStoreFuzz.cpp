// The trust store's certificate sources: the input is a file of the
// certificate folder and the system's PEM bundle at once, read by the
// keychain stand-in and imported into a TLS trust store. Only certificates
// valid now may become trust anchors, whatever the bytes; the readers leave
// nothing in OpenSSL's error queue for a later caller.
#include "macos/KeychainCertificates.h"
#include "network/tls/CertificateStoreManagerMac.h"

#include "fuzz/support/FuzzInput.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <memory>

namespace {

void checkAnchors(X509_STORE* store, std::size_t offered) {
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    const int count = sk_X509_OBJECT_num(objects);
    fuzzsupport::require(static_cast<std::size_t>(count) <= offered, "no more anchors than certificates offered");
    std::time_t now = std::time(nullptr);
    for (int i = 0; i < count; ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        fuzzsupport::require(certificate != nullptr, "the store holds certificates only");
        fuzzsupport::require(X509_cmp_time(X509_get0_notBefore(certificate), &now) == -1 &&
                                 X509_cmp_time(X509_get0_notAfter(certificate), &now) == 1,
                             "an anchor is valid now");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzzsupport::scratch().file("certificates");
    static const std::string file = fuzzsupport::scratch().write("certificates/source.pem", "");
    static const bool set = [] {
        macos::setCertificateFolder(folder);
        macos::setSystemCertificateBundle(file);
        return true;
    }();
    (void)set;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << fuzzsupport::text(data, size);

    const auto certificates = macos::copyKeychainCertificates();
    fuzzsupport::require(ERR_peek_error() == 0, "reading the sources leaves no OpenSSL error behind");

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    network::CertificateStoreManagerMac().ImportCertificates(store.get(), certificates);
    fuzzsupport::require(ERR_peek_error() == 0, "importing leaves no OpenSSL error behind");
    checkAnchors(store.get(), certificates.size());
    return 0;
}
