// The update controller against nginx and archives that Python's zipfile
// packed: the sweep of old archives, the swap of a bundle signed by the
// running bundle's own identity, and every failure leaving the running
// bundle byte for byte as it was.
#include "unattended/update/UpdateController.h"

#include "common/logging/ILogger.h"
#include "support/DownloadServer.h"
#include "support/RecordingMetricsCollector.h"
#include "support/SignedBundles.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace quillon::unattended {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The K sorts in front of the lower-case names and of NEW.ZIP used below, so the bundle comes
// first in the sorted folder listings that the tests compare.
constexpr const char* kBundle = "KelvoroRemoteSupportUnattended.app";
// Names both the executable inside the bundles made here and the last part of the path handed to
// the `main` member, so the two have to stay the same.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";

// Every file and link below a folder with its content or target.
std::map<std::string, std::string> treeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    // The iterator does not walk into a linked folder by default, so a link is one entry and its
    // target's files are not listed a second time.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        // Asked before is_regular_file, which follows links: the other way round, a link to a file
        // would be stored with the content of its target, and a link replaced by a copy would go
        // unnoticed.
        if (entry.is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            tree[relative] = testsupport::readFile(entry.path().string());
        }
    }
    // Folders get no entry of their own; they show only through the relative paths of the files
    // and links they hold.
    return tree;
}

// Lists the direct entries only, folders included. A directory iterator promises no order, so the
// names are sorted by their bytes, upper case before lower case, for the tests to compare them in
// a fixed order.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a main folder with a signed running bundle, an nginx that serves archives and a
// controller wired to both. A test packs an update with one of the serve methods, fetches it with
// download, swaps it in with install_, and then compares the folder, the recorded metrics and the
// bundle's tree with what it expects.
class UpdateControllerTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so the folder, the key and the
    // controller already exist when the bundle is written.
    UpdateControllerTest() {
        // The running daemon: a signed bundle in the main folder.
        makeSignedBundle(install.file(kBundle), "version 1", &ours);
        // Taken after the signing, so that whatever the signing added to the bundle is part of the
        // state a failed install is compared with.
        runningBundle = treeOf(install.file(kBundle));
    }

    // A null key leaves the bundle unsigned. The text goes into the executable script as well as
    // into version.txt, so bundles of two versions differ in both files.
    static void makeSignedBundle(const std::string& bundle, const std::string& text,
                                 const testsupport::SigningKey* key) {
        testsupport::makeBundle(bundle, kDaemon, "#!/bin/sh\n# " + text + "\n");
        std::filesystem::create_directories(bundle + "/Contents/Resources");
        // The stream is a temporary that ends with this statement, so the text is written out and
        // closed before the bundle is signed below. Writing the file after the signing would
        // change a bundle that is already sealed.
        std::ofstream(bundle + "/Contents/Resources/version.txt") << text;
        if (key != nullptr) {
            testsupport::signBundle(bundle, *key);
        }
    }
    // An update archive served as `name`, holding the bundle made by `make`.
    void serveUpdate(const std::string& file, const std::function<void(const std::string& tree)>& make,
                     const testsupport::ZipExtras& extras = {}) const {
        // The tree to pack is built in a folder apart from the main one, so nothing of the
        // preparation shows up when a test lists the main folder.
        const std::string tree = sources.file(file + ".tree");
        make(tree);
        testsupport::zipTree(server.nginx.root() + "/" + file, tree, extras);
    }
    // Packs the bundle at the top level of the archive with the text "version 2", against the
    // "version 1" of the running one. A null key is handed on and gives an unsigned update.
    void serveSignedUpdate(const std::string& file, const testsupport::SigningKey* key) const {
        serveUpdate(file, [key](const std::string& tree) { makeSignedBundle(tree + "/" + kBundle, "version 2", key); });
    }
    // Drives the server's ticks until the callback has come. The optional keeps "not called" apart
    // from "called with false": the first fails the expectation, and both return false.
    bool download(const std::string& path, const std::string& version) {
        std::optional<bool> result;
        controller->downloadUpdate(server.nginx.url(path), version, [&](bool ok) { result = ok; });
        EXPECT_TRUE(server.tickUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // Nothing is ticked here, so the expectation also demands that the controller calls back
    // before installUpdate returns. The underscore keeps the method apart from the `install`
    // folder.
    bool install_() {
        std::optional<bool> result;
        controller->installUpdate(L"Service", [&](bool ok) { result = ok; });
        EXPECT_TRUE(result.has_value());
        return result.value_or(false);
    }
    // Tags in the order they were recorded, so a test can check the sequence of a whole run.
    std::vector<std::string> tags() const {
        std::vector<std::string> list;
        for (const auto& record : metrics->records) {
            list.push_back(record.tag);
        }
        return list;
    }
    // Searches from the newest record backwards and skips those without an "error" value. The
    // result is empty when no record has one; a value that is not a string would make std::get
    // throw.
    std::string lastError() const {
        for (auto it = metrics->records.rbegin(); it != metrics->records.rend(); ++it) {
            if (const auto found = it->values.find("error"); found != it->values.end()) {
                return std::get<std::string>(found->second);
            }
        }
        return {};
    }

    const testsupport::SigningKey& ours = testsupport::sharedSigningKey("ours");
    const testsupport::SigningKey& other = testsupport::sharedSigningKey("other");
    // Each row gives the location, the file name the server announces and the file it serves, so
    // one archive can arrive under many names. The quoted names are escaped twice: the C++ literal
    // of /quoted yields \"new v2.zip\" with its backslashes, and nginx turns that into plain
    // quotes in the header. In /escaped, one more level leaves backslashes before the inner quotes
    // of the header itself.
    testsupport::DownloadServer server{
        testsupport::namedDownloads({{"/update", "it's new; v2.zip", "update.zip"},
                                     {"/unsigned", "u.zip", "unsigned.zip"},
                                     {"/foreign", "f.zip", "foreign.zip"},
                                     {"/corrupt", "c.zip", "corrupt.zip"},
                                     {"/escape", "e.zip", "escape.zip"},
                                     {"/json", "unattended.json", "update.zip"},
                                     {"/quoted", "\\\"new v2.zip\\\"", "update.zip"},
                                     {"/quoted-parameter", "\\\"new v2.zip\\\"; size=9", "update.zip"},
                                     {"/upper-case", "NEW.ZIP", "update.zip"},
                                     {"/escaped", "\\\"new \\\\\\\"v2\\\\\\\".zip\\\"", "update.zip"},
                                     {"/quoted-json", "\\\"unattended.json\\\"", "update.zip"},
                                     {"/v3", "v3.zip", "v3.zip"}}) +
                                 "location = /slow { limit_rate 64k; add_header Content-Disposition "
                                 "\"attachment; filename=slow.zip\"; try_files /slow.zip =404; }\n"};
    testsupport::TempDir sources;
    // Declared before `main`, whose initialiser asks this folder for a path.
    testsupport::TempDir install;
    // Makes the daemon inside the running bundle count as the program's executable. Only the path
    // is needed at this point; the constructor body creates the file afterwards.
    testsupport::ScopedMainExecutable main{install.file(std::string(kBundle) + "/Contents/MacOS/" + kDaemon)};
    std::map<std::string, std::string> runningBundle;
    // Shared with the controller, so the records stay readable when a test replaces the
    // controller.
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    // Stands after the server and the metrics because makeController uses both. Being last, it is
    // also destroyed first, while the queue and the downloader it was given still have their
    // server.
    std::unique_ptr<IUpdateController> controller = makeController(UpdateController::renameEntry);

    // Takes the rename step as a parameter so that a test can let chosen renames fail. A
    // controller built by a second call works on the same server and the same metrics.
    std::unique_ptr<IUpdateController> makeController(UpdateController::Rename rename) {
        return std::make_unique<UpdateController>(server.scheduler->getTaskQueue("UpdateController"),
                                                  server.downloader("UpdateDownloader"), metrics,
                                                  common::ILogger::create("UpdateController"), std::move(rename));
    }
};

TEST_F(UpdateControllerTest, ASignedUpdateIsSwappedInAndNothingTemporaryIsLeft) {
    serveSignedUpdate("update.zip", &ours);
    ASSERT_TRUE(download("/update", "1.0.0.2"));
    EXPECT_TRUE(controller->isUpdateAvailable());
    EXPECT_EQ(controller->getAvailableUpdateVersion(), "1.0.0.2");

    EXPECT_TRUE(install_());
    EXPECT_EQ(testsupport::readFile(install.file(std::string(kBundle) + "/Contents/Resources/version.txt")),
              "version 2");
    EXPECT_FALSE(controller->isUpdateAvailable());
    EXPECT_EQ(controller->getAvailableUpdateVersion(), "");
    // The bundle and the archive, which stays until the next download.
    EXPECT_THAT(namesIn(install.path()), ElementsAre("KelvoroRemoteSupportUnattended.app", "it's new; v2.zip"));
    // The list is exact: a successful install adds no record after its starting one.
    EXPECT_THAT(tags(), ElementsAre("unattended-update-download-starting", "unattended-update-download-success",
                                    "unattended-update-install-starting"));
    EXPECT_THAT(metrics->errorTags, IsEmpty());
    // Index 2 is the install-starting record in the order checked above.
    EXPECT_EQ(std::get<std::string>(metrics->records[2].values.at("version")), "1.0.0.2");
}

TEST_F(UpdateControllerTest, ADownloadSweepsOldArchivesAndAFailedOneLeavesNothingAvailable) {
    // Two archives to be swept, one with its extension in capitals, followed by two files that
    // must stay: an archive in a subfolder, which the sweep does not enter, and a file that is no
    // archive.
    install.write("older.zip", "PK");
    install.write("OLDEST.ZIP", "PK");
    install.write("downloads/1.2/applet.zip", "PK");
    install.write("unattended.json", R"({"DeviceToken":"t"})");
    serveSignedUpdate("update.zip", &ours);
    ASSERT_TRUE(download("/update", "1.0.0.2"));
    EXPECT_THAT(namesIn(install.path()), ElementsAre("KelvoroRemoteSupportUnattended.app", "downloads",
                                                     "it's new; v2.zip", "unattended.json"));
    EXPECT_TRUE(fs::exists(install.file("downloads/1.2/applet.zip")));

    // The archive the available update would install is swept with the
    // others: nothing stays available after a failed download.
    EXPECT_FALSE(download("/missing", "1.0.0.3"));
    EXPECT_FALSE(controller->isUpdateAvailable());
    EXPECT_FALSE(fs::exists(install.file("it's new; v2.zip")));

    // A name of the server's choosing that is not an archive's replaces no
    // file of the installation.
    EXPECT_FALSE(download("/json", "1.0.0.4"));
    EXPECT_EQ(testsupport::readFile(install.file("unattended.json")), R"({"DeviceToken":"t"})");
    // The failed /json download leaves no trace under any name, and the archive in the subfolder's
    // tree is still not a matter of the main folder's sweep.
    EXPECT_THAT(namesIn(install.path()),
                ElementsAre("KelvoroRemoteSupportUnattended.app", "downloads", "unattended.json"));
    EXPECT_THAT(tags(), ElementsAre("unattended-update-download-starting", "unattended-update-download-success",
                                    "unattended-update-download-starting", "unattended-update-download-failed",
                                    "unattended-update-download-starting", "unattended-update-download-failed"));
}

// The downloader keeps a quoted name as the header wrote it; the update is
// the archive the name means.
TEST_F(UpdateControllerTest, AQuotedOrParameterisedNameIsTheArchiveItMeans) {
    serveSignedUpdate("update.zip", &ours);
    // The four locations serve the same archive and differ in the announced name alone. In
    // /quoted-parameter the part after the closing quote is a header parameter and must not become
    // part of the file name.
    const struct {
        const char* path;
        const char* archive;
    } cases[] = {
        {"/quoted", "new v2.zip"},
        {"/quoted-parameter", "new v2.zip"},
        {"/upper-case", "NEW.ZIP"},
        {"/escaped", "new \"v2\".zip"},
    };
    // Each download sweeps the archive of the round before, so the folder holds the bundle and
    // exactly one archive every time.
    for (const auto& c : cases) {
        ASSERT_TRUE(download(c.path, "1.0.0.2")) << c.path;
        EXPECT_THAT(namesIn(install.path()), ElementsAre(kBundle, c.archive)) << c.path;
    }
    // Installs the archive of the last row, whose name contains a space and double quotes, so such
    // a name has to survive the unpacking too.
    EXPECT_TRUE(install_());
    EXPECT_EQ(testsupport::readFile(install.file(std::string(kBundle) + "/Contents/Resources/version.txt")),
              "version 2");
    // Unquoted, the name must still be an archive's.
    EXPECT_FALSE(download("/quoted-json", "1.0.0.3"));
    // The refused download still swept the earlier archive, so the bundle is alone.
    EXPECT_THAT(namesIn(install.path()), ElementsAre(kBundle));
}

// A later offer replaces one whose download is still on its way: the update
// installed is the one offered last, whichever download ends last.
TEST_F(UpdateControllerTest, OnlyTheUpdateOfferedLastIsInstalled) {
    serveUpdate("slow.zip", [](const std::string& tree) {
        makeSignedBundle(tree + "/" + kBundle, "version 2", &testsupport::sharedSigningKey("ours"));
        // Bytes no compression shrinks, a few seconds at the location's rate.
        std::mt19937 random(5);
        // 256 << 10 is 262144 bytes; at 64k per second the transfer takes about four seconds, long
        // enough for the second offer to overtake it. The fixed seed gives the same bytes on every
        // run.
        std::string padding(256 << 10, '\0');
        for (char& byte : padding) {
            byte = static_cast<char>(random());
        }
        // The padding lies beside the bundle and not inside it, so the signed bundle stays as it
        // was signed.
        std::ofstream(tree + "/padding.bin", std::ios::binary) << padding;
    });
    serveUpdate("v3.zip", [](const std::string& tree) {
        makeSignedBundle(tree + "/" + kBundle, "version 3", &testsupport::sharedSigningKey("ours"));
    });
    std::optional<bool> slow;
    std::optional<bool> fast;
    // Both offers are made before the server is ticked again, so the second reaches the controller
    // while the first is still open.
    controller->downloadUpdate(server.nginx.url("/slow"), "1.0.0.2", [&](bool ok) { slow = ok; });
    controller->downloadUpdate(server.nginx.url("/v3"), "1.0.0.3", [&](bool ok) { fast = ok; });
    // Waiting for both callbacks matters: the checks below must also hold after the overtaken
    // download has ended.
    ASSERT_TRUE(server.tickUntil([&] { return slow.has_value() && fast.has_value(); }));
    EXPECT_EQ(fast, true);
    EXPECT_EQ(slow, false);
    EXPECT_EQ(controller->getAvailableUpdateVersion(), "1.0.0.3");
    // No slow.zip stays behind, neither as an archive nor under a temporary name.
    EXPECT_THAT(namesIn(install.path()), ElementsAre(kBundle, "v3.zip"));
    EXPECT_TRUE(install_());
    EXPECT_EQ(testsupport::readFile(install.file(std::string(kBundle) + "/Contents/Resources/version.txt")),
              "version 3");
}

TEST_F(UpdateControllerTest, AFailedInstallLeavesTheRunningBundleAsItWas) {
    serveSignedUpdate("update.zip", &ours);
    serveSignedUpdate("unsigned.zip", nullptr);
    serveSignedUpdate("foreign.zip", &other);
    // Begins with the signature of a zip entry's header, but no archive follows it.
    server.nginx.write("corrupt.zip", "PK\x03\x04 not really an archive");
    // The bundle in this archive is signed with the right key, so the added entry with the path
    // leading upwards is the one thing that can get it refused.
    serveUpdate(
        "escape.zip", [this](const std::string& tree) { makeSignedBundle(tree + "/" + kBundle, "version 2", &ours); },
        {{}, {{"../KelvoroRemoteSupportUnattended.app/Contents/Resources/version.txt", "overwritten"}}, {}, {}});
    // The `error` column is a part of the expected message. The rows from "old" to "a/b" use the
    // good archive with a version that cannot serve as a folder name. The last row downloads
    // nothing and relies on the row before it having used up its update.
    const struct {
        const char* path;
        const char* version;
        const char* error;
    } cases[] = {
        {"/corrupt", "1.0.0.2", " test failed with exit code: "},
        {"/unsigned", "1.0.0.2", "The code signature check of the new bundle failed: not signed"},
        {"/foreign", "1.0.0.2", "The code signature check of the new bundle failed: signed by another identity"},
        {"/escape", "1.0.0.2", " refused: the entry '../KelvoroRemoteSupportUnattended.app"},
        {"/update", "old", "names an item of the installation"},
        {"/update", "..", "is not a folder name"},
        {"/update", "a/b", "is not a folder name"},
        {nullptr, "", "No update is available"},
    };
    for (const auto& c : cases) {
        // Without this, lastError and tags would also see the records of earlier rows. errorTags
        // is not cleared, so just its newest entry is checked.
        metrics->records.clear();
        if (c.path != nullptr) {
            // Even the corrupt and the foreign archive download successfully; their contents are
            // judged at the install.
            ASSERT_TRUE(download(c.path, c.version)) << c.path;
        }
        EXPECT_FALSE(install_()) << c.version;
        // The path is null in the last row; gtest prints a null C string as (null).
        EXPECT_EQ(treeOf(install.file(kBundle)), runningBundle) << c.path;
        EXPECT_THAT(lastError(), HasSubstr(c.error)) << c.path;
        EXPECT_EQ(tags().back(), "unattended-update-install-failed") << c.path;
        EXPECT_EQ(metrics->errorTags.back(), "unattended-update-install-failed");
        // A failed install uses up the update, so another attempt needs another download.
        EXPECT_FALSE(controller->isUpdateAvailable()) << c.path;
        // The bundle and downloaded archives; no folder of the install.
        for (const auto& name : namesIn(install.path())) {
            EXPECT_TRUE(name == kBundle || fs::path(name).extension() == ".zip") << "left behind: " << name;
        }
    }
}

TEST_F(UpdateControllerTest, WhenTheNewBundleCannotBeMovedInThePreviousOneIsNeverLost) {
    serveSignedUpdate("update.zip", &ours);
    // The second rename (the new bundle into the main folder) fails; then
    // also the third (the previous bundle back).
    for (const std::set<int>& failing : {std::set<int>{2}, std::set<int>{2, 3}}) {
        // The order of the two rounds matters. With {2} the third rename puts the previous bundle
        // back, so the next round starts from a complete folder; with {2, 3} the main folder ends
        // without its bundle.
        int renames = 0;
        controller = makeController([&renames, failing](const boost::filesystem::path& from,
                                                         const boost::filesystem::path& to, std::string& error) {
            // The download's own move into the main folder does not count.
            if (from.extension() == ".zip") {
                return UpdateController::renameEntry(from, to, error);
            }
            // Counted before the lookup, so the first rename is number 1. With {2}, number 1 moves
            // the running bundle aside, number 2 fails and number 3 is carried out.
            if (failing.count(++renames) != 0) {
                error = "simulated rename failure";
                return false;
            }
            return UpdateController::renameEntry(from, to, error);
        });
        // Needed in each round, because a new controller has no update available.
        ASSERT_TRUE(download("/update", "1.0.0.2"));
        EXPECT_FALSE(install_());
        EXPECT_EQ(lastError(), "simulated rename failure");
        // One failing rename means the way back worked, so the bundle must be in place and
        // unchanged, with no folder of the install beside it.
        if (failing.size() == 1) {
            EXPECT_EQ(treeOf(install.file(kBundle)), runningBundle);
            EXPECT_THAT(namesIn(install.path()), ElementsAre(kBundle, "it's new; v2.zip"));
        } else {
            // The only copy stays in the folder it was moved aside into.
            EXPECT_FALSE(fs::exists(install.file(kBundle)));
            // The folder is found by what it holds, so the test does not depend on its name.
            std::vector<std::string> kept;
            for (const auto& name : namesIn(install.path())) {
                if (fs::exists(install.file(name + "/" + kBundle))) {
                    kept.push_back(name);
                }
            }
            // An assertion and not an expectation, because kept[0] is read next.
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(treeOf(install.file(kept[0] + "/" + kBundle)), runningBundle);
        }
    }
}

}  // namespace
}  // namespace quillon::unattended
