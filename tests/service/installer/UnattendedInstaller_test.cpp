// The unattended installer against nginx over TLS from a test CA, with
// packages that tests/peers/bundle_tool.py signed and zipped: the daemon of
// the package is a script that records its arguments. What runs and with
// what, each failure's text, a reinstall, and the packages that must never
// run: unsigned ones, ones from an http address, ones that would write
// outside their folder.
#include "service/installer/CommandArguments.h"
#include "service/installer/UnattendedInstaller.h"

#include "backendconnection/IDownloader.h"
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "macos/ProcessRunner.h"
#include "macos/Unzip.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/SignedBundles.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/LaunchRecord.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedInstall.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace quillon::service {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// Quotes group but do not split: pre"fix suf"fix is one argument. An empty pair of quotes gives an
// empty argument, and a quote left open runs to the end of the text. Dollar signs, semicolons,
// stars, pipes, backticks and backslashes are plain characters, as no shell reads them.
TEST(CommandArguments, BlanksSplitAndQuotesJoinWithoutOtherMeanings) {
    const struct {
        const char* text;
        Arguments arguments;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a 1", {"-a", "1"}},
        {"  -a \t 1  ", {"-a", "1"}},
        {R"(-Name "Kelvoro Ltd" -x)", {"-Name", "Kelvoro Ltd", "-x"}},
        {R"(pre"fix suf"fix)", {"prefix suffix"}},
        {R"(-Empty "")", {"-Empty", ""}},
        {R"(-Open "a b)", {"-Open", "a b"}},
        {R"($HOME;rm *|x>y `id` \n)", {"$HOME;rm", "*|x>y", "`id`", "\\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitCommandArguments(c.text), c.arguments) << c.text;
    }
}

// The name of the executable inside the bundle: makeBundle gets it, and daemon() looks for it
// below Contents/MacOS.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";

class UnattendedInstallerTest : public ::testing::Test {
protected:
    // The keys are made once for the whole suite. `ours` is the identity the fixture tells the
    // installer to accept, and `other` signs just as properly, but as somebody else.
    static void SetUpTestSuite() {
        keys = new testsupport::TempDir();
        ours = testsupport::makeSigningKey(keys->file("ours"));
        other = testsupport::makeSigningKey(keys->file("other"));
    }
    static void TearDownTestSuite() { delete keys; }

    // The default is a failure without text, which install() also returns when no callback came.
    struct Outcome {
        bool success = false;
        std::string text;
    };

    // A package whose daemon records its arguments, one a line, and exits
    // with the status; served at /<name>, as the file `fileName`.
    void package(const std::string& name, int status = 0, const std::optional<testsupport::SigningKey>& key = ours,
                 const std::string& daemonText = "") {
        // The tree below this root is what gets zipped, so the bundle stands at the top level of
        // the archive.
        const std::string root = work.file("packages/" + name);
        const std::string bundle = root + "/KelvoroRemoteSupportUnattended.app";
        // For the arguments -a and "b c" the script writes two lines, -a and b c, so a test sees
        // where one argument ends. A text given by the caller replaces the script, and then
        // neither the record nor the status is used.
        const std::string script = daemonText.empty()
                                       ? "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                             recordOf(name) + "'\nexit " + std::to_string(status) + "\n"
                                       : daemonText;
        testsupport::makeBundle(bundle, kDaemon, script);
        // Written before the signing below, so the bundle is complete when its signature is made.
        work.write("packages/" + name + "/KelvoroRemoteSupportUnattended.app/Contents/Info.plist", "<plist/>");
        if (key) {
            testsupport::signBundle(bundle, *key);
        }
        // The archive goes into nginx's root, where the location of the same name serves it.
        testsupport::zipTree(nginx.root() + "/" + name + ".zip", root);
    }
    // Signed, and with an entry that would land beside the installation.
    void escapingPackage() {
        package("escape");
        // Overwrites the archive package() has just made with the same signed bundle plus one
        // entry that climbs out of its folder. As the signature is good, the refusal must come
        // from that entry.
        testsupport::zipTree(nginx.root() + "/escape.zip", work.file("packages/escape"),
                             testsupport::ZipExtras{{}, {{"../outside.txt", "planted"}}, {}, {}});
    }
    // Cut short: its directory is gone, the test fails.
    void corruptPackage() {
        work.write("corrupt/part.txt", "content");
        testsupport::zipTree(nginx.root() + "/corrupt.zip", work.file("corrupt"));
        // A zip file ends with a record of at least 22 bytes that leads to its directory, so 30
        // bytes off the end take it away while the content in front stays.
        fs::resize_file(nginx.root() + "/corrupt.zip", fs::file_size(nginx.root() + "/corrupt.zip") - 30);
    }
    // The file exists only if the package's daemon ran, so tests that expect a refusal check that
    // it is missing.
    std::string recordOf(const std::string& name) const { return work.file("ran-" + name); }
    std::vector<std::string> argumentsOf(const std::string& name) const {
        return testsupport::readLines(recordOf(name));
    }

    // Runs one installation to its end on the virtual scheduler. Failures come back in the
    // Outcome, so a caller can expect them. A missing or second callback fails the test here.
    Outcome install(const std::string& url, const std::string& arguments = "") {
        std::vector<Outcome> outcomes;
        installer->installUnattended(url, arguments, [&outcomes](bool success, const std::string& text) {
            outcomes.push_back({success, text});
        });
        EXPECT_TRUE(testsupport::tickUntil(*scheduler, [&] { return !outcomes.empty(); }, 120s));
        // Ticks on for 50 ms after the first callback, so that a second one would be counted.
        testsupport::tickUntil(*scheduler, [] { return false; }, 50ms);
        EXPECT_EQ(outcomes.size(), 1u) << "one callback";
        return outcomes.empty() ? Outcome{} : outcomes.front();
    }

    // Below the test's own root, since ScopedSystemFolders moves the system folders there. The
    // last two levels are the product and company id that make() uses by default.
    std::string folder() const { return root.file("Library/Application Support/KelvoroRemoteSupportUnattended/Quillon/C-42"); }
    // Every entry below the folder, with a file's text.
    static std::map<std::string, std::string> treeOf(const std::string& top) {
        // Maps each path to its text, so comparing two trees shows entries added, removed or
        // changed in one step. Folders count as an empty text.
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            tree[entry.path().string()] = entry.is_regular_file() ? testsupport::readFile(entry.path().string()) : "";
        }
        return tree;
    }
    std::string daemon() const { return folder() + "/KelvoroRemoteSupportUnattended.app/Contents/MacOS/" + kDaemon; }

    static std::string nginxLocations() {
        std::string locations;
        for (const char* name : {"good", "exits3", "unsigned", "other", "corrupt", "escape", "hangs", "blanks",
                                 "settings", "tools", "sidecars"}) {
            // One archive is served under a name with blanks, brackets and quotes. The text that
            // reaches nginx has a backslash before each quote, because the name stands inside a
            // quoted string of its configuration, and the header sent has plain quotes.
            const std::string file = std::string(name) == "blanks" ? "my setup[1] \\\"x\\\".zip" : "unattended.zip";
            // The address has no .zip, while the file in the root has. A name whose archive was
            // not made answers 404. A new package name has to be added to the list above before it
            // can be fetched.
            locations += std::string("location = /") + name + " { add_header Content-Disposition \"attachment; filename=" +
                         file + "\"; try_files /" + name + ".zip =404; }\n";
        }
        return locations;
    }

    // Held by pointer so that TearDownTestSuite decides when the folder with the keys goes, after
    // the last test of the suite.
    static testsupport::TempDir* keys;
    static testsupport::SigningKey ours;
    static testsupport::SigningKey other;
    testsupport::LogCapture capture{common::ILogger::Level::Debug};
    testsupport::TempDir work;
    testsupport::TempDir root;
    testsupport::TempDir downloads;
    // Every installation goes below `root`, so the machine's real folders stay untouched, and each
    // test starts with an empty one.
    testsupport::ScopedSystemFolders systemFolders{root.path()};
    // The tests find the downloaded archives in `downloads`, as the main executable is set to lie
    // in that folder.
    testsupport::ScopedMainExecutable mainExecutable{downloads.file("SolvaneRemoteSupportDaemon")};
    // Read when the fixture is built, which is after SetUpTestSuite has filled in `ours`.
    testsupport::ScopedSigningIdentity identity{ours.identity};
    testsupport::PlatformNetworkSettings settings{work};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "service_installer_tests", "en");
    testsupport::NginxServer nginx{settings.server, nginxLocations()};
    UnattendedInstaller::Options options;
    // Its initialiser calls make(), which uses the platform, the scheduler and the options, so
    // this member has to stay below them.
    std::unique_ptr<UnattendedInstaller> installer = make(options);

    // A test that changes the options, the product or the company id builds a new installer with
    // this and replaces the fixture's.
    std::unique_ptr<UnattendedInstaller> make(const UnattendedInstaller::Options& chosen,
                                              const std::string& product = "Quillon",
                                              const std::string& companyId = "C-42") {
        return std::make_unique<UnattendedInstaller>(
            common::IDownloader::create(*platform, scheduler->getTaskQueue("UnattendedDownloader"),
                                        common::ILogger::create("Downloader")),
            product, companyId, chosen);
    }
};

testsupport::TempDir* UnattendedInstallerTest::keys = nullptr;
testsupport::SigningKey UnattendedInstallerTest::ours;
testsupport::SigningKey UnattendedInstallerTest::other;

TEST_F(UnattendedInstallerTest, ASignedPackageIsUnpackedIntoItsFolderAndItsDaemonRegistersWithTheArguments) {
    package("good");
    // The doubled blank and the characters a shell would act on are there on purpose: they must
    // reach the daemon as they are, without empty arguments or expansion.
    const Outcome outcome = install(nginx.url("/good"), R"(-CompanyName "Kelvoro Ltd"  -Token a$b;c *)");
    EXPECT_TRUE(outcome.success) << outcome.text;
    EXPECT_EQ(outcome.text, "");
    // The installer puts -regsvc in front, and the caller's arguments follow in their order.
    EXPECT_EQ(argumentsOf("good"), (Arguments{"-regsvc", "-CompanyName", "Kelvoro Ltd", "-Token", "a$b;c", "*"}));
    EXPECT_TRUE(fs::exists(folder() + "/KelvoroRemoteSupportUnattended.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(downloads.file("unattended.zip"))) << "the archive stays where it was downloaded";
    // Whatever the installer used on the way must be gone: the bundle is the one entry left.
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename(), "KelvoroRemoteSupportUnattended.app") << "no working folder left";
    }
}

TEST_F(UnattendedInstallerTest, AReinstallOverAnEarlierOneReplacesItsBundleWithoutWaitingForAQuestion) {
    package("good");
    ASSERT_TRUE(install(nginx.url("/good")).success);
    const std::string stale = work.write("stale.txt", "old");
    // A file the new package does not have. If the new bundle were unpacked over the old one, it
    // would survive; its absence below shows that the old bundle was replaced as a whole.
    fs::copy_file(stale, folder() + "/KelvoroRemoteSupportUnattended.app/Contents/stale.txt");
    // Without this the record of the first run would pass for one of the second.
    fs::remove(recordOf("good"));

    const auto started = std::chrono::steady_clock::now();
    const Outcome again = install(nginx.url("/good"));
    EXPECT_TRUE(again.success) << again.text;
    // A question about overwriting files would wait for an answer that nobody gives, so the time
    // shows that none was asked.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(argumentsOf("good"), Arguments{"-regsvc"}) << "empty arguments add none";
    EXPECT_FALSE(fs::exists(folder() + "/KelvoroRemoteSupportUnattended.app/Contents/stale.txt"));
}

TEST_F(UnattendedInstallerTest, EachFailingStepEndsTheInstallationWithItsText) {
    package("exits3", 3);
    corruptPackage();
    const std::string archive = downloads.file("unattended.zip");

    const Outcome exits3 = install(nginx.url("/exits3"), "-a \"b c\"");
    EXPECT_FALSE(exits3.success);
    // The text holds the quoted path of the daemon and the arguments as the caller wrote them,
    // quotes included, not as they were split.
    EXPECT_EQ(exits3.text, "\"" + daemon() + "\" -regsvc -a \"b c\" failed with exit code: 3");

    // The failed run above had already unpacked its bundle. The installation is cleared so that
    // the missing folder below says something about the corrupt archive.
    fs::remove_all(root.file("Library"));
    const Outcome corrupt = install(nginx.url("/corrupt"));
    EXPECT_FALSE(corrupt.success);
    // Only the beginning is compared, as the code after it is unzip's own.
    EXPECT_THAT(corrupt.text, ::testing::StartsWith(archive + " test failed with exit code: "));
    EXPECT_FALSE(fs::exists(folder())) << "no folder for a corrupt archive";

    // No location has this name, so nginx finds no file and the download itself fails.
    const Outcome missing = install(nginx.url("/nothing-here"));
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.text, "Failed to download unattended installer");

    fs::create_directories(root.file("Library/Application Support/KelvoroRemoteSupportUnattended"));
    work.write("blocker", "a file where the product's folder belongs");
    // A file now stands where the product's folder would be, so no company folder can be created
    // inside it, whoever runs the test.
    fs::copy_file(work.file("blocker"), root.file("Library/Application Support/KelvoroRemoteSupportUnattended/Quillon"));
    package("good");
    const Outcome blocked = install(nginx.url("/good"));
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.text, "unable to create destionation folder");
    EXPECT_FALSE(fs::exists(recordOf("good")));
}

TEST_F(UnattendedInstallerTest, AnUnsignedForeignOrEscapingPackageOrOneFromHttpNeverRuns) {
    package("unsigned", 0, std::nullopt);
    package("other", 0, other);
    escapingPackage();

    for (const char* name : {"unsigned", "other"}) {
        const Outcome outcome = install(nginx.url(std::string("/") + name));
        EXPECT_FALSE(outcome.success) << name;
        EXPECT_THAT(outcome.text, ::testing::HasSubstr("is not a package signed by us")) << name;
        EXPECT_FALSE(fs::exists(recordOf(name))) << name;
        // Holds because nothing was installed earlier in this test: the root was empty at its
        // start.
        EXPECT_FALSE(fs::exists(daemon())) << "nothing of it reaches the installation: " << name;
    }
    const Outcome escaping = install(nginx.url("/escape"));
    EXPECT_FALSE(escaping.success);
    // The text is that of the unpacking command with its -d folder, so this archive got past the
    // test step, unlike the corrupt one.
    EXPECT_THAT(escaping.text, ::testing::StartsWith("\"" + downloads.file("unattended.zip") + "\" -d \"" + folder() +
                                                     "\" failed with exit code: "));
    EXPECT_FALSE(fs::exists(recordOf("escape")));
    // Where ../outside.txt would land, seen from the installation's folder.
    EXPECT_FALSE(fs::exists(fs::path(folder()).parent_path() / "outside.txt"));

    package("good");
    // Counted before the refused addresses are tried, because the installations above have already
    // asked this server.
    const std::size_t requests = nginx.accessLog().size();
    std::string plain = nginx.url("/good");
    // Swaps the five letters of https for http and keeps host, port and path, so the scheme is the
    // one difference from an address that works.
    plain.replace(0, 5, "http");
    // Besides plain http, another scheme and an https address without a host.
    for (const std::string& url : {plain, std::string("ftp://localhost/good"), std::string("https:///good")}) {
        std::vector<Outcome> outcomes;
        installer->installUnattended(url, "", [&outcomes](bool success, const std::string& text) {
            outcomes.push_back({success, text});
        });
        // Checked without a tick: these addresses are refused before the call returns.
        ASSERT_EQ(outcomes.size(), 1u) << url;
        EXPECT_FALSE(outcomes[0].success);
    }
    // Time for a request that was started anyway to reach the server's log.
    testsupport::tickUntil(*scheduler, [] { return false; }, 200ms);
    EXPECT_EQ(nginx.accessLog().size(), requests) << "nothing was asked of any server";
    EXPECT_FALSE(fs::exists(recordOf("good")));
}

// Only the bundle is signed, so only the bundle is installed: a package with
// anything else beside it would put files of nobody's making into the
// installation, its settings among them.
TEST_F(UnattendedInstallerTest, APackageWithMoreThanTheSignedBundleIsRefusedAndTheInstallationStaysAsItWas) {
    package("good");
    ASSERT_TRUE(install(nginx.url("/good")).success);
    const std::string settingsFile = folder() + "/unattended.json";
    work.write("own-settings", R"({"WebsiteUrl":"wss://ours"})");
    // Stands for settings the installation already has. The first package below brings a file of
    // the same name, which must not replace it.
    fs::copy_file(work.file("own-settings"), settingsFile);
    // Taken after the settings were put in place, so that they belong to what must stay.
    const std::map<std::string, std::string> before = treeOf(folder());
    fs::remove(recordOf("good"));

    const struct {
        const char* name;
        testsupport::ZipExtras extras;
        const char* foreign;
    } cases[] = {
        {"settings", {{}, {{"unattended.json", R"({"WebsiteUrl":"wss://elsewhere"})"}}, {}, {}}, "unattended.json"},
        {"tools", {{}, {{"Tools/run.sh", "#!/bin/sh\n"}}, {}, {}}, "Tools"},
    };
    for (const auto& c : cases) {
        package(c.name);
        // package() has made an archive with the bundle alone. This one replaces it, with the same
        // signed bundle and the foreign entry beside it.
        testsupport::zipTree(nginx.root() + "/" + c.name + ".zip", work.file(std::string("packages/") + c.name),
                             c.extras);
        // The expected text names the entry at the top level of the package, so Tools/run.sh is
        // reported as "Tools".
        const Outcome outcome = install(nginx.url(std::string("/") + c.name));
        EXPECT_FALSE(outcome.success) << c.name;
        EXPECT_EQ(outcome.text, std::string("the package holds \"") + c.foreign +
                                    "\" beside KelvoroRemoteSupportUnattended.app; only the signed bundle is "
                                    "installed, so the package is refused")
            << c.name;
        EXPECT_FALSE(fs::exists(recordOf(c.name))) << c.name;
        EXPECT_EQ(treeOf(folder()), before) << c.name;
    }

    // A Mac-made archive's sidecars are metadata, never installed.
    package("sidecars");
    // The bundle gets an extended attribute, which such an archive stores in a __MACOSX folder
    // next to the bundle. That folder must not count as a foreign entry.
    testsupport::zipTree(nginx.root() + "/sidecars.zip", work.file("packages/sidecars"),
                         {{{"KelvoroRemoteSupportUnattended.app", "com.apple.quarantine", "0081;x"}}, {}, {}, {}});
    EXPECT_TRUE(install(nginx.url("/sidecars")).success);
    EXPECT_FALSE(fs::exists(folder() + "/__MACOSX"));
}

// Nothing is rolled back after a failure, and a refused package leaves no
// file: what a refused first install adds are at most the installation's
// folder and the missing levels above it, empty; what was there stays as it
// was.
TEST_F(UnattendedInstallerTest, ARefusedFirstInstallAddsNoFileAndLeavesWhatWasThere) {
    package("unsigned", 0, std::nullopt);
    package("other", 0, other);
    escapingPackage();
    package("settings");
    // Replaces the plain archive of package() by one with a foreign file beside the bundle.
    testsupport::zipTree(nginx.root() + "/settings.zip", work.file("packages/settings"),
                         testsupport::ZipExtras{{}, {{"unattended.json", "{}"}}, {}, {}});
    corruptPackage();
    package("good");

    // Each package with a part of the text that its refusal must hold. The good one is refused
    // through the byte bound alone, so its case covers a failure before unzip runs.
    const struct {
        const char* name;
        const char* refusal;
        // Past the byte bound when not 0.
        std::uint64_t byteLimit;
    } cases[] = {
        {"unsigned", "is not a package signed by us", 0},
        {"other", "is not a package signed by us", 0},
        {"escape", " failed with exit code: ", 0},
        {"settings", "only the signed bundle is installed", 0},
        {"corrupt", " test failed with exit code: ", 0},
        {"good", " failed with exit code: -1 (", 16},
    };
    // The system's folder, as on every Mac; the family's folder, as another
    // product's install left it; the installation's folder itself.
    const std::string support = root.file("Library/Application Support");
    // Each refusal is tried from three starting points, with less and less left for the installer
    // to create.
    for (const std::string& existing :
         {support, support + "/KelvoroRemoteSupportUnattended", folder()}) {
        for (const auto& c : cases) {
            // Removes what the case before may have left, so that each one starts from exactly the
            // folder named by `existing`.
            fs::remove_all(root.file("Library"));
            fs::create_directories(existing);
            const std::map<std::string, std::string> before = treeOf(root.path());
            // The bound is set for the whole process, so it is kept here and put back right after
            // the installation, before any expectation.
            const std::uint64_t bound = macos::unzipByteLimit();
            if (c.byteLimit != 0) {
                macos::setUnzipByteLimit(c.byteLimit);
            }
            const Outcome outcome = install(nginx.url(std::string("/") + c.name));
            macos::setUnzipByteLimit(bound);
            EXPECT_FALSE(outcome.success) << c.name;
            EXPECT_THAT(outcome.text, ::testing::HasSubstr(c.refusal)) << c.name;
            std::map<std::string, std::string> after = treeOf(root.path());
            // Walks up from the installation's folder and stops at the level that was there
            // before. With `existing` at Application Support it takes out C-42, Quillon and
            // KelvoroRemoteSupportUnattended; with the installation's folder itself it takes out
            // nothing. Only the folders' own entries go: a file left inside one keeps its entry
            // and fails the comparison.
            for (fs::path level = folder(); level.string().size() > existing.size(); level = level.parent_path()) {
                if (after.count(level.string()) != 0 && fs::is_directory(level)) {
                    after.erase(level.string());
                }
            }
            EXPECT_EQ(after, before) << c.name << " with " << existing << " there before";
            EXPECT_FALSE(fs::exists(recordOf(c.name))) << c.name;
        }
    }
}

// The product and company id come with the session's parameters: each is
// one level of the folder, or nothing is installed.
TEST_F(UnattendedInstallerTest, ANameThatIsNotOneFolderLevelIsRefusedAndAnEmptyOneDropsItsLevel) {
    package("good");
    // Names that climb up, stand for the folder itself or hold a slash, tried as the product and
    // as the company id. The package is a good one, so the name is the only reason to refuse.
    for (const auto& [product, companyId] : std::vector<std::pair<std::string, std::string>>{
             {"..", "C-42"}, {"Quillon", "../../../../etc"}, {"a/b", "C-42"}, {"Quillon", "."}}) {
        installer = make(options, product, companyId);
        const Outcome outcome = install(nginx.url("/good"));
        EXPECT_FALSE(outcome.success) << product << " " << companyId;
        EXPECT_EQ(outcome.text, "unable to create destionation folder");
    }
    EXPECT_FALSE(fs::exists(recordOf("good")));
    // An empty company id is no error: its level is left out, and the product's folder becomes the
    // installation's folder.
    installer = make(options, "Quillon", "");
    EXPECT_EQ(installer->installationFolder().string(),
              root.file("Library/Application Support/KelvoroRemoteSupportUnattended/Quillon"));
    EXPECT_TRUE(install(nginx.url("/good")).success);
}

TEST_F(UnattendedInstallerTest, AnArchiveNamedWithBlanksQuotesAndBracketsIsTakenLiterally) {
    package("blanks");
    const Outcome outcome = install(nginx.url("/blanks"));
    EXPECT_TRUE(outcome.success) << outcome.text;
    // The quotes come from the header without their backslashes. Brackets are a pattern to unzip
    // and blanks would split a command line, so the success above shows that the name was taken as
    // it is.
    EXPECT_TRUE(fs::exists(downloads.file("my setup[1] \"x\".zip")));
    EXPECT_EQ(argumentsOf("blanks"), Arguments{"-regsvc"});
}

// The system's runner with unzip replaced by a program of the test's.
class UnzipReplacingRunner final : public macos::IProcessRunner {
public:
    // Passes each call on to the real runner with the same arguments and limits. The installer's
    // other programs run as usual.
    explicit UnzipReplacingRunner(std::string program) : _program(std::move(program)) {}
    Result run(const std::string& program, const std::vector<std::string>& arguments) override {
        return _real->run(replaced(program), arguments);
    }
    Result runWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeLimit) override {
        return _real->runWithTimeLimit(replaced(program), arguments, timeLimit);
    }
    int startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      const DetachedOptions& options) override {
        return _real->startDetached(replaced(program), arguments, options);
    }

private:
    std::string replaced(const std::string& program) const {
        // Compares the full path, so a program called under another path is not replaced.
        return program == "/usr/bin/unzip" ? _program : program;
    }

    // Fetched while the wrapper is being built, and so before ScopedInstall puts the wrapper in
    // place.
    std::shared_ptr<macos::IProcessRunner> _real = macos::IProcessRunner::create();
    std::string _program;
};

TEST_F(UnattendedInstallerTest, AnUnzipThatHangsIsEndedAtItsTimeLimitWithWhatItStarted) {
    package("good");
    // An unzip that starts a helper of its own, notes the helper's process,
    // and never ends.
    const std::string helper = work.file("helper.pid");
    // The process id in $! is that of the background sleep. The script then sleeps too, so both
    // processes would run for five minutes unless they are ended.
    const std::string unzip = work.write("unzip", "#!/bin/sh\nsleep 300 &\necho $! > '" + helper + "'\nsleep 300\n");
    // The runner starts the file as a program, which needs the permission to execute.
    fs::permissions(unzip, fs::perms::owner_all);
    testsupport::ScopedInstall<macos::IProcessRunner> runner(std::make_shared<UnzipReplacingRunner>(unzip));
    options.unzipTimeLimit = 500ms;
    // The installer is built again so that it works with the short limit.
    installer = make(options);

    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = install(nginx.url("/good"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(outcome.success);
    // 137 is 128 + 9, the usual code for a process ended by SIGKILL. The archive's test is the
    // first step that runs unzip, so that is the step named.
    EXPECT_EQ(outcome.text, downloads.file("unattended.zip") + " test failed with exit code: 137");
    const int helperPid = std::stoi(testsupport::readFile(helper));
    // Polled for up to five seconds, since a killed process can take a moment to disappear.
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(helperPid); }, 5s))
        << "the helper unzip started went with it";
    EXPECT_FALSE(fs::exists(recordOf("good")));
}

// An archive that would inflate past the byte bound is refused before unzip
// runs at all, its test included: a bomb costs no processor time either.
TEST_F(UnattendedInstallerTest, AnArchivePastTheByteBoundIsRefusedBeforeUnzipEvenTestsIt) {
    package("good");
    const std::string ran = work.file("unzip-ran");
    // Leaves a mark and then becomes the real unzip. If the bound did not hold, the installation
    // would go on as normal and the mark would show that unzip had run.
    const std::string unzip = work.write("unzip", "#!/bin/sh\ntouch '" + ran + "'\nexec /usr/bin/unzip \"$@\"\n");
    fs::permissions(unzip, fs::perms::owner_all);
    testsupport::ScopedInstall<macos::IProcessRunner> runner(std::make_shared<UnzipReplacingRunner>(unzip));
    const std::uint64_t bound = macos::unzipByteLimit();
    // 16 bytes are fewer than the daemon's script alone, so this package is past the bound.
    macos::setUnzipByteLimit(16);
    const Outcome outcome = install(nginx.url("/good"));
    macos::setUnzipByteLimit(bound);

    EXPECT_FALSE(outcome.success);
    // The -1 is not a code of unzip, which did not run. What stands in the brackets after it is
    // left open.
    EXPECT_NE(outcome.text.find(" failed with exit code: -1 ("), std::string::npos) << outcome.text;
    EXPECT_FALSE(fs::exists(ran)) << "unzip ran";
    EXPECT_FALSE(fs::exists(recordOf("good")));
    EXPECT_FALSE(fs::exists(daemon()));
}

TEST_F(UnattendedInstallerTest, ADaemonThatHangsIsEndedAtItsTimeLimit) {
    package("hangs", 0, ours, "#!/bin/sh\nsleep 60\n");
    // Far below the script's 60 seconds, and the 30 seconds checked below are too: a pass cannot
    // come from a daemon that ended by itself.
    options.daemonTimeLimit = 300ms;
    installer = make(options);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = install(nginx.url("/hangs"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(outcome.success);
    // The two blanks before "failed" belong there: one follows -regsvc and one follows the
    // argument text, which is empty here. 137 is again the code of a killed process.
    EXPECT_EQ(outcome.text, "\"" + daemon() + "\" -regsvc  failed with exit code: 137");
}

}  // namespace
}  // namespace quillon::service
