#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// What a test certificate says about itself.
//
//     auto ca = CertificateSpec::authority("Test Root CA");
//     auto server = CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"});
//     auto expired = CertificateSpec::server("localhost").validBetween(then, before);
struct CertificateSpec {
    // A CA certificate (basicConstraints CA:TRUE, keyCertSign).
    static CertificateSpec authority(std::string commonName);
    // A server's certificate (CA:FALSE, serverAuth) with these alternative
    // names.
    static CertificateSpec server(std::string commonName, std::vector<std::string> dnsNames = {},
                                  std::vector<std::string> ipAddresses = {});

    CertificateSpec& validBetween(std::chrono::system_clock::time_point from,
                                  std::chrono::system_clock::time_point to);
    // Names before the common name in the subject ("/O=Example/OU=Test"), in
    // the order C, ST, L, O, OU.
    CertificateSpec& withSubjectPrefix(std::string prefix);

    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    bool isCA = false;
    // Valid from an hour ago for a day unless set.
    std::chrono::system_clock::time_point notBefore = std::chrono::system_clock::now() - std::chrono::hours(1);
    std::chrono::system_clock::time_point notAfter = std::chrono::system_clock::now() + std::chrono::hours(24);
    std::string subjectPrefix;
};

// A certificate made by the `openssl` command, with its key, as PEM files.
struct TestCertificate {
    std::string certificate;
    std::string key;
    // OpenSSL's one-line form of the subject ("/CN=localhost").
    std::string subject;
};

// Makes certificates at test time with the `openssl` command in a folder of
// the test (EC P-256 keys, SHA-256 signatures, serials and start and end
// dates chosen by the test). Throws std::runtime_error when openssl fails.
//
//     testsupport::TempDir dir;
//     testsupport::TestCertificateMaker maker(dir.file("pki"));
//     auto ca = maker.selfSigned("root", CertificateSpec::authority("Test Root CA"));
//     auto server = maker.issue("server", CertificateSpec::server("localhost", {"localhost"}), ca);
//     // openssl s_server -cert server.certificate -key server.key
class TestCertificateMaker {
public:
    explicit TestCertificateMaker(std::string folder);

    // A certificate signed by its own key; name is the files' base name.
    TestCertificate selfSigned(const std::string& name, const CertificateSpec& spec) const;
    // A certificate signed by the issuer (a CA made here).
    TestCertificate issue(const std::string& name, const CertificateSpec& spec, const TestCertificate& issuer) const;
    // Files holding several certificates one after another, as a chain or a
    // bundle; returns its path.
    std::string concatenate(const std::string& name, const std::vector<TestCertificate>& certificates) const;
    // The certificate in DER form; returns its path.
    std::string toDer(const TestCertificate& certificate) const;

    const std::string& folder() const { return _folder; }

private:
    TestCertificate sign(const std::string& name, const CertificateSpec& spec, const TestCertificate* issuer) const;

    std::string _folder;
};

// Runs the `openssl` command with the arguments; throws with its output when
// it fails, with what it said.
void runOpenSsl(const std::vector<std::string>& arguments);

}  // namespace testsupport
