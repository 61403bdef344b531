/*
 * Collects certificates as DER bytes from two places: one PEM bundle, then the files of a folder,
 * each PEM or raw DER. Both paths are settings that can be replaced while the program runs, and
 * they are read anew on each call. Nothing is parsed as a certificate or checked for duplicates,
 * so one present in both places is returned twice.
 */
#include "macos/KeychainCertificates.h"

#include "macos/linux/TextSetting.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace macos {

namespace {

using Der = std::vector<unsigned char>;

TextSetting& bundleSetting() {
    static TextSetting path("/etc/ssl/certs/ca-certificates.crt");
    return path;
}

TextSetting& folderSetting() {
    static TextSetting folder("/var/lib/quillon/certificates");
    return folder;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isCertificateBlock(const char* name) {
    return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
           std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// The DER bytes of every certificate block of a PEM text, in order; other
// blocks (keys, parameters) are passed over. False when the text holds no
// PEM block at all.
bool pemCertificates(const std::string& text, std::vector<Der>& out) {
    // The BIO reads straight from the text's memory without a copy, so the text must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                 BIO_free);
    if (!bio) {
        return false;
    }
    bool anyBlock = false;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // A malformed block ends the loop just as the end of the text does; certificates found
        // before it are kept.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
            break;
        }
        anyBlock = true;
        if (isCertificateBlock(name)) {
            out.emplace_back(data, data + length);
        }
        // PEM_read_bio allocates all three anew for each block, so they are freed in every round,
        // whether or not the block was a certificate.
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // Running out of blocks is how the loop ends, not a failure: leave
    // nothing in OpenSSL's error queue for a later caller to take as its own.
    ERR_clear_error();
    return anyBlock;
}

void addFile(const std::string& path, std::vector<Der>& out) {
    const std::string content = readFile(path);
    // Content without any PEM block is taken whole as one DER certificate. A PEM file holding only
    // a key adds nothing, since its block was still recognised as PEM.
    if (!pemCertificates(content, out) && !content.empty()) {
        out.emplace_back(content.begin(), content.end());
    }
}

std::vector<std::string> folderFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // With the error code passed in, a missing or unreadable folder gives no files instead of an
    // exception.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            files.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; sorting keeps the certificates in the same order from call
    // to call.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<std::vector<unsigned char>> copyKeychainCertificates() {
    std::vector<Der> certificates;
    const std::string bundle = systemCertificateBundle();
    if (!bundle.empty()) {
        // The result is ignored: a bundle without PEM blocks adds nothing and is not tried as DER.
        pemCertificates(readFile(bundle), certificates);
    }
    for (const std::string& file : folderFiles(certificateFolder())) {
        addFile(file, certificates);
    }
    return certificates;
}

void setSystemCertificateBundle(const std::string& path) {
    bundleSetting().set(path);
}

std::string systemCertificateBundle() {
    return bundleSetting().get();
}

void setCertificateFolder(const std::string& folder) {
    folderSetting().set(folder);
}

std::string certificateFolder() {
    return folderSetting().get();
}

}  // namespace macos
