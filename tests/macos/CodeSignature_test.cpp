// The code-signature stand-in against bundles that tests/peers/bundle_tool.py
// signed with the openssl command: intact ones by our identity or another,
// and every way of changing one after signing.
#include "macos/CodeSignature.h"

#include "support/SignedBundles.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using Verdict = macos::ICodeSignature::Verdict;
namespace fs = std::filesystem;

// Gives each test a temporary folder for bundles, three signing keys and a checker, with the
// "ours" key configured as the identity that bundles are compared with. Tests sign a bundle with
// one of the keys, change the bundle or the configured identity, and look at the verdict.
class CodeSignatureTest : public ::testing::Test {
protected:
    // A bundle as downloads carry one: a program, resources in a folder and
    // a link between them.
    std::string makeSigned(const std::string& name, const testsupport::SigningKey& key) const {
        const std::string bundle = folder.file(name);
        testsupport::makeBundle(bundle, "SolvaneRemoteSupportDaemon", "#!/bin/sh\nexit 0\n");
        // The length is passed explicitly because the data begins with a zero byte, at which a
        // plain C string would end: 3 bytes and the 10 of " catalogue" make 13.
        folder.write(name + "/Contents/Resources/messages.bin", std::string("\x00\x01\x02 catalogue", 13));
        folder.write(name + "/Contents/Info.plist", "<plist/>");
        fs::create_directory_symlink("Resources", bundle + "/Contents/Current");
        // Signing comes last, since a file or link put in later would count as a change.
        testsupport::signBundle(bundle, key);
        return bundle;
    }
    macos::ICodeSignature::Check check(const std::string& bundle) const { return signature->checkBundle(bundle); }

    const testsupport::SigningKey& ours = testsupport::sharedSigningKey("ours");
    const testsupport::SigningKey& other = testsupport::sharedSigningKey("other");
    const testsupport::SigningKey& ellipticCurve = testsupport::sharedSigningKey("ec", true);
    testsupport::TempDir folder;
    // Declared after ours, whose identity it reads; members are initialized in the order of
    // declaration.
    testsupport::ScopedSigningIdentity identity{ours.identity};
    std::unique_ptr<macos::ICodeSignature> signature = macos::ICodeSignature::create();
};

TEST_F(CodeSignatureTest, ABundleSignedByOurIdentityIsValidWithEitherKeyKind) {
    EXPECT_EQ(check(makeSigned("Rsa.app", ours)).verdict, Verdict::Valid) << check(folder.file("Rsa.app")).text();
    EXPECT_EQ(macos::bundleSigningIdentity(folder.file("Rsa.app")), ours.identity);

    const std::string ec = makeSigned("Ec.app", ellipticCurve);
    // The bundle is intact, but the configured identity is still the RSA one. The same files
    // become valid below once the setting names their signer, without being signed again.
    EXPECT_EQ(check(ec).verdict, Verdict::OtherSigner);
    testsupport::ScopedSigningIdentity ecIdentity(ellipticCurve.identity);
    EXPECT_EQ(check(ec).verdict, Verdict::Valid) << check(ec).text();
}

TEST_F(CodeSignatureTest, EveryChangeAfterSigningMakesTheBundleInvalid) {
    // Each row changes a freshly signed bundle and names the verdict and the path that the check
    // should report. A null detail means that only the verdict is compared.
    const struct {
        const char* change;
        // A std::function rather than a plain function pointer, because two rows capture this to
        // reach the other key.
        std::function<void(const std::string& bundle)> apply;
        Verdict verdict;
        const char* detail;
    } cases[] = {
        {"a byte of the program",
         [](const std::string& b) {
             // Opened for reading and writing so that the file is not truncated. Offset 2 is the
             // slash after "#!", so the size stays the same and only the content differs.
             std::fstream f(b + "/Contents/MacOS/SolvaneRemoteSupportDaemon", std::ios::in | std::ios::out);
             f.seekp(2);
             f.put('X');
         },
         Verdict::FileChanged, "Contents/MacOS/SolvaneRemoteSupportDaemon"},
        {"a byte appended to a resource",
         [](const std::string& b) {
             // The temporary stream is closed at the end of the statement, so the byte is on disk
             // before the check runs.
             std::ofstream(b + "/Contents/Resources/messages.bin", std::ios::app) << "!";
         },
         Verdict::FileChanged, "Contents/Resources/messages.bin"},
        {"an added file",
         [](const std::string& b) { std::ofstream(b + "/Contents/MacOS/helper") << "#!/bin/sh\n"; },
         Verdict::FileAdded, "Contents/MacOS/helper"},
        {"an added file in the signature's own folder",
         [](const std::string& b) { std::ofstream(b + "/Contents/_CodeSignature/extra") << "x"; },
         Verdict::FileAdded, "Contents/_CodeSignature/extra"},
        {"an added link",
         [](const std::string& b) { fs::create_symlink("/bin/sh", b + "/Contents/MacOS/sh"); },
         Verdict::FileAdded, "Contents/MacOS/sh"},
        {"a removed file", [](const std::string& b) { fs::remove(b + "/Contents/Info.plist"); },
         Verdict::FileMissing, "Contents/Info.plist"},
        {"a link pointed elsewhere",
         [](const std::string& b) {
             // The old link has to go first, as a link cannot be created over an existing path.
             // The new target exists in the bundle too, so the link is not broken, only different.
             fs::remove(b + "/Contents/Current");
             fs::create_directory_symlink("MacOS", b + "/Contents/Current");
         },
         Verdict::FileChanged, "Contents/Current"},
        {"a file replaced by a link",
         [](const std::string& b) {
             // The link takes the place of the file under the same path, so the verdict is a
             // changed file, not a missing one.
             fs::remove(b + "/Contents/Info.plist");
             fs::create_symlink("/etc/passwd", b + "/Contents/Info.plist");
         },
         Verdict::FileChanged, "Contents/Info.plist"},
        {"the manifest edited",
         [](const std::string& b) { std::ofstream(b + "/Contents/_CodeSignature/CodeResources", std::ios::app) << "\n"; },
         Verdict::BadSignature, "CodeResources"},
        {"another signer's certificate beside our signature",
         [this](const std::string& b) {
             // Overwriting must be asked for, because signing has already put a certificate there.
             // The signature itself is untouched but does not verify with the other signer's key.
             fs::copy_file(other.certificate, b + "/Contents/_CodeSignature/CodeCertificate.pem",
                           fs::copy_options::overwrite_existing);
         },
         Verdict::BadSignature, "CodeResources"},
        {"the signature removed", [](const std::string& b) { fs::remove(b + "/Contents/_CodeSignature/CodeSignature"); },
         Verdict::Unsigned, "CodeSignature"},
        {"no signature at all", [](const std::string& b) { fs::remove_all(b + "/Contents/_CodeSignature"); },
         Verdict::Unsigned, "Contents/_CodeSignature"},
        {"changed and signed again by another",
         [this](const std::string& b) {
             // The new signature covers the added file, so the content is consistent and only the
             // signer is wrong.
             std::ofstream(b + "/Contents/MacOS/helper") << "payload";
             testsupport::signBundle(b, other);
         },
         Verdict::OtherSigner, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string bundle = makeSigned("Case" + std::to_string(index++) + ".app", ours);
        // Checked before the change as well, so that a bad verdict afterwards can only come from
        // the change. Each case has its own numbered bundle, and no change carries over to the
        // next.
        ASSERT_TRUE(check(bundle).valid()) << check(bundle).text();
        c.apply(bundle);
        const auto result = check(bundle);
        EXPECT_EQ(result.verdict, c.verdict) << c.change << ": " << result.text();
        if (c.detail != nullptr) {
            EXPECT_EQ(result.detail, c.detail) << c.change;
        }
    }
}

TEST_F(CodeSignatureTest, ABundleIsAFolderOfItsOwnNotALinkToOne) {
    const std::string bundle = makeSigned("Real.app", ours);
    // The link leads to a bundle that is intact and signed by our key, so the refusal comes from
    // the link alone.
    fs::create_directory_symlink(bundle, folder.file("Link.app"));
    EXPECT_EQ(check(folder.file("Link.app")).verdict, Verdict::NotABundle);
    EXPECT_EQ(check(folder.file("Missing.app")).verdict, Verdict::NotABundle);
}

TEST_F(CodeSignatureTest, InsideABundleOurIdentityIsOurOwnBundlesSigner) {
    const std::string applet = makeSigned("Applet.app", ours);
    const std::string foreign = makeSigned("Foreign.app", other);
    // The setting names the other signer, but a program in a bundle has its
    // bundle's identity.
    testsupport::ScopedSigningIdentity setting(other.identity);
    // Signed by ours while the setting names the other signer, so the two sources of an identity
    // disagree and the expectations show which one wins.
    const std::string daemon = makeSigned("Daemon.app", ours);
    testsupport::ScopedMainExecutable running(daemon + "/Contents/MacOS/SolvaneRemoteSupportDaemon");
    EXPECT_EQ(macos::ownSigningIdentity(), ours.identity);
    EXPECT_EQ(check(applet).verdict, Verdict::Valid) << check(applet).text();
    EXPECT_EQ(check(foreign).verdict, Verdict::OtherSigner);

    // Once its signature is gone, the running bundle has no identity, and the check does not fall
    // back to the setting. The applet, valid a moment ago, now gets NoOwnIdentity.
    fs::remove_all(daemon + "/Contents/_CodeSignature");
    EXPECT_EQ(check(applet).verdict, Verdict::NoOwnIdentity);
}

TEST_F(CodeSignatureTest, OutsideABundleWithoutASettingNothingIsValid) {
    // The applet is intact and signed by the usual key, so the verdict comes from having no
    // identity to compare it with.
    const std::string applet = makeSigned("Applet.app", ours);
    testsupport::ScopedSigningIdentity none("");
    EXPECT_EQ(check(applet).verdict, Verdict::NoOwnIdentity);
}

}  // namespace
