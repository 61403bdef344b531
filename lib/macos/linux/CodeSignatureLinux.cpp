/*
 * Checks an application bundle against a signed manifest of its files and works out the identity
 * that signed it. The check reads the three signature files, verifies the manifest's signature
 * with the certificate's key, compares the signer with this program's own identity, and only then
 * parses the manifest and hashes the files. An identity is the SHA-256 of the public key, so a new
 * certificate for the same key keeps it. The first problem met ends the check and becomes the
 * verdict.
 */
#include "macos/CodeSignature.h"

#include "macos/MainBundle.h"
#include "macos/linux/TextSetting.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace macos {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSignatureFolder = "Contents/_CodeSignature";
constexpr const char* kManifest = "CodeResources";
constexpr const char* kSignature = "CodeSignature";
constexpr const char* kCertificate = "CodeCertificate.pem";
constexpr std::size_t kReadSize = 1 << 20;

// Consulted by ownSigningIdentity only when the program does not run from an application bundle.
TextSetting& identitySetting() {
    static TextSetting setting("");
    return setting;
}

// For a link the digest covers the text of its target, not the content of the file it points to.
struct Entry {
    bool link = false;
    std::string digest;
};

std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x3f becomes "3f", so a SHA-256 of 32 bytes becomes 64
        // characters.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string sha256Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ::EVP_Digest(bytes.data(), bytes.size(), digest, &size, ::EVP_sha256(), nullptr);
    return hex(digest, size);
}

// The SHA-256 of a regular file's bytes, read without following a link;
// empty when it cannot be read.
std::string sha256OfFile(const std::string& path) {
    // If a link takes the file's place after the walk has looked at it, the open fails and the
    // empty digest counts as a change.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> context(::EVP_MD_CTX_new(), ::EVP_MD_CTX_free);
    std::vector<char> buffer(kReadSize);
    bool read = context && ::EVP_DigestInit_ex(context.get(), ::EVP_sha256(), nullptr) == 1;
    // A read of 0 ends the loop with success, so an empty file gets the digest of no bytes; a
    // negative result clears the flag and ends it as a failure.
    for (ssize_t n = 0; read && (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        read = n > 0 && ::EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!read || ::EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
        return {};
    }
    return hex(digest, size);
}

// A small regular file reached without a link; nothing otherwise.
std::optional<std::string> readPlainFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> content;
    // Asking the open descriptor rather than the path makes sure that the file tested is the one
    // read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
            content->append(buffer, static_cast<std::size_t>(n));
        }
        // A failure halfway discards what was read, so a shortened text is not taken for the
        // whole.
        if (n < 0) {
            content.reset();
        }
    }
    ::close(fd);
    return content;
}

bool isRealFolder(const fs::path& path) {
    struct stat info {};
    // lstat does not follow a link, so a link to a folder is refused.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using Certificate = std::unique_ptr<X509, decltype(&::X509_free)>;

Certificate readCertificate(const std::string& pem) {
    // The BIO reads the string's own memory without copying it, so the string has to outlive it.
    std::unique_ptr<BIO, decltype(&::BIO_free)> bio(::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                    ::BIO_free);
    return Certificate(bio ? ::PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, ::X509_free);
}

std::string identityOf(X509& certificate) {
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, which is why it is
    // released with OPENSSL_free below.
    const int size = ::i2d_PUBKEY(::X509_get0_pubkey(&certificate), &der);
    if (size <= 0) {
        return {};
    }
    const std::string identity = sha256Of(std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)));
    ::OPENSSL_free(der);
    return identity;
}

bool signatureMatches(X509& certificate, const std::string& manifest, const std::string& signature) {
    EVP_PKEY* key = ::X509_get0_pubkey(&certificate);
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> context(::EVP_MD_CTX_new(), ::EVP_MD_CTX_free);
    // OpenSSL reports a mismatch as 0 and some errors as negative values, so only exactly 1 counts
    // as success.
    return key != nullptr && context &&
           ::EVP_DigestVerifyInit(context.get(), nullptr, ::EVP_sha256(), nullptr, key) == 1 &&
           ::EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()) == 1;
}

// Capital letters are refused because digests are compared as text with the lowercase output of
// hex.
bool isDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// Each line holds a kind, a digest and a path, parted by single spaces. The path is all that
// follows the second space, so "Contents/My File" keeps its own space. One malformed line or
// repeated path rejects the whole manifest.
std::optional<std::map<std::string, Entry>> parseManifest(const std::string& manifest) {
    std::map<std::string, Entry> entries;
    std::istringstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find(' ');
        // Without this test, npos + 1 would wrap to 0 and the search would start again at the
        // beginning of the line.
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) {
            return std::nullopt;
        }
        const std::string kind = line.substr(0, first);
        Entry entry{kind == "link", line.substr(first + 1, second - first - 1)};
        const std::string path = line.substr(second + 1);
        if ((kind != "file" && kind != "link") || !isDigest(entry.digest) || path.empty() ||
            !entries.emplace(path, entry).second) {
            return std::nullopt;
        }
    }
    return entries;
}

ICodeSignature::Check verdict(ICodeSignature::Verdict verdict, std::string detail = {}) {
    return ICodeSignature::Check{verdict, std::move(detail)};
}

// Every file and link of the bundle against the manifest.
ICodeSignature::Check compareFiles(const fs::path& bundle, std::map<std::string, Entry> expected) {
    using Verdict = ICodeSignature::Verdict;
    // The closing slash keeps a sibling such as "Contents/_CodeSignatureOld" from matching the
    // prefix.
    const std::string signatureFolder = std::string(kSignatureFolder) + "/";
    std::error_code error;
    // By default the walk does not enter linked folders, so such a link is compared as a single
    // entry.
    fs::recursive_directory_iterator it(bundle, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string relative = it->path().lexically_relative(bundle).string();
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            break;
        }
        // Folders have no entries of their own in the manifest; their contents come up as the walk
        // goes down.
        if (fs::is_directory(status)) {
            continue;
        }
        if (relative.compare(0, signatureFolder.size(), signatureFolder) == 0) {
            const std::string name = relative.substr(signatureFolder.size());
            // The manifest is not checked against itself, so these three names pass without an
            // entry; any other file in this folder counts as added.
            if (name != kManifest && name != kSignature && name != kCertificate) {
                return verdict(Verdict::FileAdded, relative);
            }
            continue;
        }
        const auto found = expected.find(relative);
        if (found == expected.end()) {
            return verdict(Verdict::FileAdded, relative);
        }
        // Stays empty when the kind differs from the manifest, such as a link where a file is
        // listed, or when the file is unreadable. As parseManifest admits only digests of 64
        // characters, empty never matches.
        std::string digest;
        if (fs::is_symlink(status)) {
            digest = found->second.link ? sha256Of(fs::read_symlink(it->path(), error).string()) : std::string();
        } else if (fs::is_regular_file(status) && !found->second.link) {
            digest = sha256OfFile(it->path().string());
        }
        if (error || digest != found->second.digest) {
            return verdict(Verdict::FileChanged, relative);
        }
        expected.erase(found);
    }
    // Has to come before the test for missing files: a walk cut short leaves entries over that may
    // well exist.
    if (error) {
        return verdict(Verdict::FileChanged, "the bundle cannot be read: " + error.message());
    }
    // Matched entries were erased, so what remains was not met on the walk; the first in path
    // order is reported.
    if (!expected.empty()) {
        return verdict(Verdict::FileMissing, expected.begin()->first);
    }
    return verdict(Verdict::Valid);
}

class OpenSslCodeSignature final : public ICodeSignature {
public:
    Check checkBundle(const std::string& bundlePath) const override {
        const fs::path bundle(bundlePath);
        if (!isRealFolder(bundle)) {
            return verdict(Verdict::NotABundle, bundlePath);
        }
        const fs::path folder = bundle / kSignatureFolder;
        // Contents is tested by itself because lstat refuses a link only in the last part of a
        // path.
        if (!isRealFolder(bundle / "Contents") || !isRealFolder(folder)) {
            return verdict(Verdict::Unsigned, kSignatureFolder);
        }
        const auto manifest = readPlainFile(folder / kManifest);
        const auto signature = readPlainFile(folder / kSignature);
        const auto pem = readPlainFile(folder / kCertificate);
        if (!manifest || !signature || !pem) {
            return verdict(Verdict::Unsigned, !manifest ? kManifest : !signature ? kSignature : kCertificate);
        }
        const Certificate certificate = readCertificate(*pem);
        if (!certificate) {
            return verdict(Verdict::Unsigned, kCertificate);
        }
        if (!signatureMatches(*certificate, *manifest, *signature)) {
            return verdict(Verdict::BadSignature, kManifest);
        }
        const std::string signer = identityOf(*certificate);
        const std::string own = ownSigningIdentity();
        // Comes after the signature test, so a bad signature is reported even when there is no own
        // identity to compare.
        if (own.empty()) {
            return verdict(Verdict::NoOwnIdentity);
        }
        if (signer != own) {
            return verdict(Verdict::OtherSigner, "signed by " + signer + ", not by " + own);
        }
        auto entries = parseManifest(*manifest);
        if (!entries) {
            return verdict(Verdict::BadSignature, "the manifest cannot be read");
        }
        return compareFiles(bundle, std::move(*entries));
    }
};

const char* nameOf(ICodeSignature::Verdict verdict) {
    using Verdict = ICodeSignature::Verdict;
    // There is no default, so a compiler can warn when a new verdict lacks its text.
    switch (verdict) {
        case Verdict::Valid: return "valid";
        case Verdict::NotABundle: return "not a bundle";
        case Verdict::Unsigned: return "not signed";
        case Verdict::BadSignature: return "signature does not match";
        case Verdict::OtherSigner: return "signed by another identity";
        case Verdict::NoOwnIdentity: return "no own signing identity to compare";
        case Verdict::FileChanged: return "file modified";
        case Verdict::FileMissing: return "file missing";
        case Verdict::FileAdded: return "file added";
    }
    return "unknown";
}

}  // namespace

std::string ICodeSignature::Check::text() const {
    return detail.empty() ? nameOf(verdict) : std::string(nameOf(verdict)) + ": " + detail;
}

std::unique_ptr<ICodeSignature> ICodeSignature::create() {
    return std::make_unique<OpenSslCodeSignature>();
}

// Reads only the certificate and verifies nothing; empty when it is missing or cannot be parsed.
std::string bundleSigningIdentity(const std::string& bundlePath) {
    const auto pem = readPlainFile(fs::path(bundlePath) / kSignatureFolder / kCertificate);
    const Certificate certificate = pem ? readCertificate(*pem) : Certificate(nullptr, ::X509_free);
    return certificate ? identityOf(*certificate) : std::string();
}

std::string ownSigningIdentity() {
    // Inside a bundle the program's own certificate decides, and the configured identity is
    // ignored.
    return runsFromApplicationBundle() ? bundleSigningIdentity(mainBundlePath()) : identitySetting().get();
}

void setCodeSigningIdentity(const std::string& identity) {
    std::string lower = identity;
    // Identities are compared as text and computed ones are lowercase, so a setting in capitals
    // would otherwise not match.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    identitySetting().set(lower);
}

}  // namespace macos
