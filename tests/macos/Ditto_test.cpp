// The ditto stand-in and the unzip runner against archives that Python's
// zipfile made (tests/peers/bundle_tool.py): attributes from the sidecar
// entries, paths the shell or unzip's wildcards would misread, and archives
// whose entries would leave the target folder.
#include "macos/Ditto.h"
#include "macos/ExtendedAttributes.h"
#include "macos/Unzip.h"
#include "macos/ZipDirectory.h"

#include "support/SignedBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string attribute(const std::string& path, const std::string& name) {
    const auto attributes = macos::IExtendedAttributes::create();
    std::string value(static_cast<std::size_t>(std::max<std::int64_t>(attributes->size(path, name), 0)), '\0');
    const auto read = attributes->read(path, name, value.data(), value.size());
    return read < 0 ? std::string("<none>") : value.substr(0, static_cast<std::size_t>(read));
}

class DittoTest : public ::testing::Test {
protected:
    // A bundle tree under "tree/" with a link inside it.
    void makeTree() const {
        testsupport::makeBundle(folder.file("tree/Applet.app"), "SolvaneRemoteSupportDaemon", "#!/bin/sh\n");
        folder.write("tree/Applet.app/Contents/Resources/a b;c'd.txt", "odd name");
        // The link text is relative to Contents, the folder the link lies in, so it still leads to
        // Resources after the tree is extracted elsewhere.
        fs::create_directory_symlink("Resources", folder.file("tree/Applet.app/Contents/Current"));
    }

    testsupport::TempDir folder;
    std::unique_ptr<macos::IDitto> ditto = macos::IDitto::create();
};

TEST_F(DittoTest, ExtractsTheTreeAndPutsEachSidecarsAttributesOnItsFile) {
    makeTree();
    const std::string params = R"({"PinCode":"123456","WebsiteUrl":"https://x"})";
    // A name with a quote, blanks, a semicolon and unzip's wildcard
    // characters; a sibling that the wildcard would match instead.
    const std::string archive = folder.file("it's a [1]; download?.zip");
    // The four lists are sidecar attributes, plain entries, links, and entries with a Unicode path
    // field. The quarantine value needs its explicit length of 7: five characters, then 0x01 and
    // 0xff. Since 0xff is never valid UTF-8, the value passes only if it is carried as raw bytes.
    testsupport::zipTree(archive, folder.file("tree"),
                         {{{"Applet.app", "com.kelvoro.corvid.params", params},
                           {"Applet.app/Contents/Info.plist", "com.apple.quarantine", std::string("0081;\x01\xff", 7)}},
                          {{"Applet.app/Contents/Info.plist", "<plist/>"}},
                          {},
                          {}});
    // Read as a pattern, the first name matches this one and not itself: [1] stands for 1, and ?
    // for the exclamation mark. This archive has no sidecars, so taking it by mistake fails the
    // attribute checks below.
    testsupport::zipTree(folder.file("it's a 1; download!.zip"), folder.file("tree"));

    // The parent "out" does not exist yet, so the extraction has to create the whole path.
    const std::string target = folder.file("out/Solvane Remote Support - a1B2c3");
    ASSERT_EQ(ditto->extractZip(archive, target), 0);
    EXPECT_EQ(testsupport::readFile(target + "/Applet.app/Contents/Resources/a b;c'd.txt"), "odd name");
    EXPECT_EQ(fs::read_symlink(target + "/Applet.app/Contents/Current"), "Resources");
    // Adding owner_exec leaves the permissions equal only if the bit is already set: 0755 stays
    // 0755, but 0644 would become 0744 and fail.
    EXPECT_TRUE(fs::status(target + "/Applet.app/Contents/MacOS/SolvaneRemoteSupportDaemon").permissions() ==
                (fs::status(target + "/Applet.app/Contents/MacOS/SolvaneRemoteSupportDaemon").permissions() |
                 fs::perms::owner_exec));
    EXPECT_EQ(attribute(target + "/Applet.app", "com.kelvoro.corvid.params"), params);
    EXPECT_EQ(attribute(target + "/Applet.app/Contents/Info.plist", "com.apple.quarantine"),
              std::string("0081;\x01\xff", 7));
    // The sidecar entries are consumed as attributes and must not remain as files.
    EXPECT_FALSE(fs::exists(target + "/__MACOSX"));
}

TEST_F(DittoTest, AnEntryThatWouldLeaveTheFolderRefusesTheArchiveBeforeAnythingIsWritten) {
    // The table is built before the loop makes its work folder, so the two absolute cases point
    // into the fixture's folder. That is why the loop looks for "escaped" there as well.
    const struct {
        const char* what;
        testsupport::ZipExtras extras;
    } cases[] = {
        {"a '..' step", {{}, {{"Applet.app/../../escaped", "x"}}, {}, {}}},
        {"a leading '..'", {{}, {{"../escaped", "x"}}, {}, {}}},
        {"a backslash '..' step", {{}, {{"Applet.app\\..\\..\\escaped", "x"}}, {}, {}}},
        {"an absolute name", {{}, {{folder.file("escaped"), "x"}}, {}, {}}},
        {"a path behind a link of the archive", {{}, {{"up/escaped", "x"}}, {{"up", ".."}}, {}}},
        {"a path behind a link to an absolute folder",
         {{}, {{"Applet.app/tmp/escaped", "x"}}, {{"Applet.app/tmp", folder.path()}}, {}}},
        {"a '..' in the Unicode path field unzip prefers", {{}, {}, {}, {{"harmless.txt", "../escaped", "x"}}}},
    };
    for (const auto& c : cases) {
        testsupport::TempDir work;
        fs::create_directories(work.file("tree/Applet.app"));
        const std::string archive = work.file("bad.zip");
        testsupport::zipTree(archive, work.file("tree"), c.extras);
        // The target lies two folders deep so that a step outside still lands in the work folder,
        // where it can be seen. "Applet.app/../../escaped" goes down one, up two, and would end at
        // a/b/escaped; so would "up/escaped" behind the link to "..".
        const std::string target = work.file("a/b/target");
        EXPECT_EQ(ditto->extractZip(archive, target), 1) << c.what;
        EXPECT_FALSE(fs::exists(work.file("a/b/escaped")) || fs::exists(work.file("a/escaped")) ||
                     fs::exists(folder.file("escaped")))
            << c.what;
        // This also needs the target to exist, since is_empty throws on a missing path: a refusal
        // leaves an empty folder behind.
        EXPECT_TRUE(fs::is_empty(target)) << c.what;

        // The runner is asked directly too, to show that the refusal comes from its own check of
        // the names. A status of -1 with a refusal text means no unzip process gave a result.
        const auto extraction = macos::unzipInto(archive, work.file("unzip"));
        EXPECT_FALSE(extraction.succeeded()) << c.what;
        EXPECT_FALSE(extraction.refusal.empty()) << c.what;
        EXPECT_EQ(extraction.status, -1) << c.what << ": unzip must not have run";
    }
}

TEST_F(DittoTest, ALinkLeadingOutOfTheFolderIsRemovedAndRefusesTheArchive) {
    // Links resolve from out/Applet.app/Contents, so two steps up reach "out" and a third leaves
    // it. In the last target, the first ".." only cancels "Contents", and the three after it lead
    // outside.
    for (const char* target : {"../../../outside", "/etc", "Contents/../../../../x"}) {
        testsupport::TempDir work;
        fs::create_directories(work.file("tree/Applet.app/Contents"));
        testsupport::zipTree(work.file("links.zip"), work.file("tree"),
                             {{}, {}, {{"Applet.app/Contents/escape", target}}, {}});
        EXPECT_EQ(ditto->extractZip(work.file("links.zip"), work.file("out")), 1) << target;
        // symlink_status looks at the link itself. Following it would report a dangling link as
        // absent and hide one that was left in place.
        EXPECT_FALSE(fs::exists(fs::symlink_status(work.file("out/Applet.app/Contents/escape")))) << target;
    }
    // Links between places of the tree stay, up to the folder itself.
    testsupport::TempDir work;
    fs::create_directories(work.file("tree/Applet.app/Contents/A"));
    // From Contents, "../.." is exactly the target folder, the highest place a link may name.
    testsupport::zipTree(work.file("ok.zip"), work.file("tree"),
                         {{}, {}, {{"Applet.app/Contents/Current", "A"}, {"Applet.app/Contents/Top", "../.."}}, {}});
    EXPECT_EQ(ditto->extractZip(work.file("ok.zip"), work.file("out")), 0);
    EXPECT_EQ(fs::read_symlink(work.file("out/Applet.app/Contents/Top")), "../..");
}

TEST_F(DittoTest, DamagedArchivesAndSidecarsFail) {
    makeTree();
    // The archive itself is sound here; only the sidecar's content cannot be parsed, and that
    // alone must fail the extraction.
    testsupport::zipTree(folder.file("sidecar.zip"), folder.file("tree"),
                         {{}, {{"__MACOSX/._Applet.app", "not json"}}, {}, {}});
    EXPECT_EQ(ditto->extractZip(folder.file("sidecar.zip"), folder.file("out1")), 1);

    const std::string notZip = folder.write("plain.zip", "PK but not an archive");
    // Only a nonzero result is required here, not a particular value.
    EXPECT_NE(ditto->extractZip(notZip, folder.file("out2")), 0);
    EXPECT_NE(macos::unzipTest(notZip).status, 0);
    EXPECT_FALSE(macos::readZipDirectory(notZip).has_value());
    EXPECT_NE(ditto->extractZip(folder.file("missing.zip"), folder.file("out3")), 0);
}

TEST(UnzipLiteralPath, WildcardCharactersAreBracketed) {
    EXPECT_EQ(macos::unzipLiteralPath("/a/b c;'d.zip"), "/a/b c;'d.zip");
    // Each of [, * and ? is put in brackets, which makes it match only itself. The closing ] stays
    // bare, as it has no meaning without an open bracket. Blanks, quotes and semicolons pass
    // unchanged: this is no shell quoting.
    EXPECT_EQ(macos::unzipLiteralPath("/a/x[1]*?.zip"), "/a/x[[]1][*][?].zip");
}

}  // namespace
