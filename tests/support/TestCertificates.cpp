/*
 * Builds a small certificate authority out of files in one folder and drives the openssl command
 * to fill it. A CertificateSpec is turned into a subject, two dates and an extension file; sign()
 * makes a key and a request from it and then has `openssl ca` sign the request. selfSigned() and
 * issue() differ only in the issuer they pass to sign(). The constructor must have written the
 * configuration and the index before the first signing, and later signings add to that same index.
 * The returned TestCertificate holds paths, so it is usable only while the folder exists.
 */
#include "support/TestCertificates.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// GeneralizedTime, as `openssl ca -startdate/-enddate` takes it.
std::string asn1Time(std::chrono::system_clock::time_point time) {
    // The time is broken down in UTC because the trailing Z in the text says so; the epoch, for
    // example, becomes 19700101000000Z.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &utc);
    return text;
}

void writeText(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Writes the section that sign() names with -extensions, so the heading [ext] and that argument
// must stay the same.
std::string extensionsOf(const CertificateSpec& spec) {
    std::string text = "[ext]\n";
    if (spec.isCA) {
        text += "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n";
    } else {
        text += "basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = serverAuth\n";
    }
    text += "subjectKeyIdentifier = hash\n";
    std::string names;
    for (const auto& dns : spec.dnsNames) {
        names += (names.empty() ? "" : ", ") + std::string("DNS:") + dns;
    }
    for (const auto& ip : spec.ipAddresses) {
        names += (names.empty() ? "" : ", ") + std::string("IP:") + ip;
    }
    // Without names the line is left out, since openssl rejects an empty subjectAltName value.
    if (!names.empty()) {
        text += "subjectAltName = " + names + "\n";
    }
    return text;
}

}  // namespace

CertificateSpec CertificateSpec::authority(std::string commonName) {
    CertificateSpec spec;
    spec.commonName = std::move(commonName);
    spec.isCA = true;
    return spec;
}

CertificateSpec CertificateSpec::server(std::string commonName, std::vector<std::string> dnsNames,
                                        std::vector<std::string> ipAddresses) {
    CertificateSpec spec;
    spec.commonName = std::move(commonName);
    spec.dnsNames = std::move(dnsNames);
    spec.ipAddresses = std::move(ipAddresses);
    return spec;
}

CertificateSpec& CertificateSpec::validBetween(std::chrono::system_clock::time_point from,
                                               std::chrono::system_clock::time_point to) {
    notBefore = from;
    notAfter = to;
    return *this;
}

CertificateSpec& CertificateSpec::withSubjectPrefix(std::string prefix) {
    subjectPrefix = std::move(prefix);
    return *this;
}

void runOpenSsl(const std::vector<std::string>& arguments) {
    // Its diagnostics join its output, which only a failure shows.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec /usr/bin/openssl \"$@\" 2>&1", "openssl"};
    // The last word of argv so far becomes the shell's $0, so "$@" starts at the first real
    // argument. Arguments reach openssl as separate words, and spaces or quotes in a subject need
    // no escaping.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    if (runProgram(argv, &output) != 0) {
        std::string command = "openssl";
        for (const auto& part : arguments) {
            command += " " + part;
        }
        throw std::runtime_error("openssl failed: " + command + "\n" + output);
    }
}

TestCertificateMaker::TestCertificateMaker(std::string folder) : _folder(std::move(folder)) {
    std::filesystem::create_directories(_folder + "/issued");
    // `openssl ca` needs its database file to exist, even if empty, before it signs anything.
    writeText(_folder + "/index.txt", "");
    // unique_subject = no lets a test issue several certificates for one subject. copy_extensions
    // = none means that extensions come from the .ext file and not from the request. The policy
    // demands only a common name, so the subject prefix may be empty.
    writeText(_folder + "/ca.cnf",
              "[ca]\ndefault_ca = test\n"
              "[test]\n"
              "database = " + _folder + "/index.txt\n"
              "new_certs_dir = " + _folder + "/issued\n"
              "serial = " + _folder + "/serial\n"
              "default_md = sha256\npolicy = any\nunique_subject = no\nemail_in_dn = no\n"
              "copy_extensions = none\n"
              "[any]\ncountryName = optional\nstateOrProvinceName = optional\nlocalityName = optional\n"
              "organizationName = optional\norganizationalUnitName = optional\ncommonName = supplied\n");
}

TestCertificate TestCertificateMaker::selfSigned(const std::string& name, const CertificateSpec& spec) const {
    return sign(name, spec, nullptr);
}

TestCertificate TestCertificateMaker::issue(const std::string& name, const CertificateSpec& spec,
                                            const TestCertificate& issuer) const {
    return sign(name, spec, &issuer);
}

TestCertificate TestCertificateMaker::sign(const std::string& name, const CertificateSpec& spec,
                                           const TestCertificate* issuer) const {
    const std::string base = _folder + "/" + name;
    // All files of one certificate share this base, so using a name again in the same folder
    // overwrites the earlier certificate and key.
    TestCertificate made{base + ".pem", base + ".key", spec.subjectPrefix + "/CN=" + spec.commonName};
    // -nodes leaves the key unencrypted, so that no step stops to ask for a passphrase.
    runOpenSsl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                made.subject, "-keyout", made.key, "-out", base + ".csr"});
    writeText(base + ".ext", extensionsOf(spec));
    // A fresh random serial each time, so two certificates of one subject
    // never look like one to a trust store.
    std::vector<std::string> arguments{"ca", "-batch", "-notext", "-config", _folder + "/ca.cnf", "-rand_serial", "-in", base + ".csr", "-out", made.certificate,
                                       "-startdate", asn1Time(spec.notBefore), "-enddate", asn1Time(spec.notAfter),
                                       "-extfile", base + ".ext", "-extensions", "ext"};
    if (issuer == nullptr) {
        // With -selfsign the signing key has to be the one that signed the request, which is the
        // key just made.
        arguments.insert(arguments.end(), {"-selfsign", "-keyfile", made.key});
    } else {
        arguments.insert(arguments.end(), {"-cert", issuer->certificate, "-keyfile", issuer->key});
    }
    runOpenSsl(arguments);
    return made;
}

std::string TestCertificateMaker::concatenate(const std::string& name,
                                              const std::vector<TestCertificate>& certificates) const {
    std::string content;
    for (const auto& certificate : certificates) {
        content += readFile(certificate.certificate);
    }
    const std::string path = _folder + "/" + name;
    writeText(path, content);
    return path;
}

std::string TestCertificateMaker::toDer(const TestCertificate& certificate) const {
    // Cuts the four characters of ".pem" that sign() appended, so root.pem becomes root.der beside
    // it.
    const std::string path = certificate.certificate.substr(0, certificate.certificate.size() - 4) + ".der";
    runOpenSsl({"x509", "-in", certificate.certificate, "-outform", "DER", "-out", path});
    return path;
}

}  // namespace testsupport
