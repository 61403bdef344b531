#pragma once

#include <memory>
#include <string>

namespace macos {

// The code signature of an application bundle, as the system's code-signing
// services check a downloaded bundle before it is run or installed.
//
// A signed bundle holds in "Contents/_CodeSignature/":
//   "CodeResources"     the manifest: one line per file or symbolic link of
//                       the bundle (this folder excepted), sorted by path:
//                           file <SHA-256 of its bytes, 64 hex digits> <path>
//                           link <SHA-256 of its target text> <path>
//                       with the path relative to the bundle, "/" between
//                       steps, each line ended by "\n";
//   "CodeSignature"     the signature of the manifest's bytes with SHA-256
//                       by the signer's private key (PKCS #1 v1.5 for RSA,
//                       DER for ECDSA), as "openssl dgst -sha256 -sign" makes
//                       it;
//   "CodeCertificate.pem"  the signer's certificate.
// The signer's identity is the SHA-256 of the certificate's public key (its
// DER SubjectPublicKeyInfo) in 64 lower-case hex digits.
class ICodeSignature {
public:
    enum class Verdict {
        Valid,
        NotABundle,      // no folder at the path (or a link to one)
        Unsigned,        // a part of the signature is missing or unreadable
        BadSignature,    // the signature does not match the manifest
        OtherSigner,     // valid, but by another identity than ours
        NoOwnIdentity,   // the running program has no identity to compare
        FileChanged,     // a file's bytes or kind differ from the manifest
        FileMissing,     // the manifest names a file that is not there
        FileAdded,       // a file is there that the manifest does not name
    };

    struct Check {
        Verdict verdict = Verdict::Unsigned;
        // The file concerned, or the identities compared.
        std::string detail;

        bool valid() const { return verdict == Verdict::Valid; }
        // "valid", or what failed with its detail, for a log line.
        std::string text() const;
    };

    static std::unique_ptr<ICodeSignature> create();

    virtual ~ICodeSignature() = default;

    // Valid when the signature is intact, covers every file of the bundle
    // exactly, and is made by the running program's own identity.
    virtual Check checkBundle(const std::string& bundlePath) const = 0;
};

// The signer's identity of a bundle's certificate; empty when it has none.
std::string bundleSigningIdentity(const std::string& bundlePath);

// The running program's identity: its own bundle's signer when it runs from
// an application bundle, otherwise the one the stand-in settings name
// ("codeSigningIdentity"); empty when there is none.
std::string ownSigningIdentity();

// The identity a program outside a bundle has (64 hex digits). Set at
// start-up or by tests.
void setCodeSigningIdentity(const std::string& identity);

}  // namespace macos
