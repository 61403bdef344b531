#include "macos/KeychainCertificates.h"

#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/macos/ScopedMacosSettings.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <filesystem>

namespace {

// The subject of a DER certificate in OpenSSL's one-line form, or "not a
// certificate".
std::string subjectOf(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (certificate == nullptr) {
        return "not a certificate";
    }
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof(name));
    X509_free(certificate);
    return name;
}

TEST(KeychainCertificates, RootsFirstThenTheFolderByFileNameEachAsDer) {
    testsupport::TempDir dir;
    testsupport::TestCertificateMaker maker(dir.file("pki"));
    const auto rootA = maker.selfSigned("rootA", testsupport::CertificateSpec::authority("Root A"));
    const auto rootB = maker.selfSigned("rootB", testsupport::CertificateSpec::authority("Root B"));
    const auto caC = maker.selfSigned("caC", testsupport::CertificateSpec::authority("CA C"));
    const auto caD = maker.selfSigned("caD", testsupport::CertificateSpec::authority("CA D"));
    const auto caE = maker.selfSigned("caE", testsupport::CertificateSpec::authority("CA E"));
    const std::string bundle = maker.concatenate("roots.pem", {rootA, rootB});

    const std::string folder = dir.file("cas");
    std::filesystem::create_directories(folder + "/sub");
    std::filesystem::copy_file(maker.concatenate("two.pem", {caD, caC}), folder + "/2-two.pem");
    std::filesystem::copy_file(maker.toDer(caE), folder + "/1-single.der");
    // A key file: its block is no certificate and is passed over.
    std::filesystem::copy_file(caE.key, folder + "/3-key.pem");
    dir.write("cas/4-junk.crt", "not a certificate at all");
    dir.write("cas/sub/5-nested.pem", testsupport::readFile(caC.certificate));

    testsupport::ScopedCertificateSources scoped(bundle, folder);
    ERR_clear_error();
    const auto certificates = macos::copyKeychainCertificates();
    // Reading to the end of a PEM text is no error: nothing stays in
    // OpenSSL's error queue to be taken for the next operation's failure.
    EXPECT_EQ(ERR_peek_error(), 0u);
    std::vector<std::string> subjects;
    for (const auto& der : certificates) {
        subjects.push_back(subjectOf(der));
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"/CN=Root A", "/CN=Root B", "/CN=CA E", "/CN=CA D", "/CN=CA C",
                                                  "not a certificate"}));

    testsupport::ScopedCertificateSources none("", dir.file("no such folder"));
    EXPECT_TRUE(macos::copyKeychainCertificates().empty());
}

}  // namespace
