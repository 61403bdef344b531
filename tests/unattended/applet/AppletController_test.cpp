// The applet controller: the unpack into a new folder below the working
// folder, the parameters from the bundle's attribute or the backend with the
// daemon's secrets in an owner-only file, the signature check, and the launch
// of the stub applet (tests/peers/launch_recorder.py) with "-regsvc" alone;
// the parameters of a session in the daemon.
#include "unattended/applet/IAppletCache.h"
#include "unattended/applet/IAppletController.h"

#include "support/DownloadServer.h"
#include "common/util/ApplicationPaths.h"
#include "support/LaunchRecord.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/SignedBundles.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

namespace quillon::unattended {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Level = common::ILogger::Level;

// The fixture puts these two texts in its parameter store as the daemon's secrets. Tests look for
// them in params.json and also check that they are absent from the log, so a replacement must be a
// text that no log message could contain by chance.
constexpr const char* kEncrypted = "c2VjcmV0IHN0b3Jl+/=";
constexpr const char* kSalt = "Salt0123456789ab";

// Answers as the test says, at once.
class ScriptedCache final : public IAppletCache {
public:
    // The callback runs inside this call, so the controller goes on with the result before
    // download() returns. The request is therefore recorded first.
    void download(const std::string& downloadUrl, const std::string& binariesUrl, const std::string& paramsUrl,
                  const std::string& version, Callback callback) override {
        requests.push_back({downloadUrl, binariesUrl, paramsUrl, version});
        callback(archive, params);
    }
    // There is no callback here, so the call is only recorded. Unused places are filled with empty
    // texts, which keeps a request at four columns: complete URL, binaries URL, parameters URL,
    // version.
    void downloadAppletOnly(const std::string& url, const std::string& version) override {
        requests.push_back({url, "", "", version});
    }
    void downloadParamsOnly(const std::string& paramsUrl, Callback callback) override {
        requests.push_back({"", "", paramsUrl, ""});
        callback({}, params);
    }
    // Only the path is noted and the file stays on disk, so a test can still compare the entry
    // with the archive it made.
    void discard(const boost::filesystem::path& path) override { discarded.push_back(path.string()); }

    // Both are read when a request comes in, so a test may change them between two starts. Left
    // empty, they stand for a download that brought nothing.
    std::string archive;
    std::string params;
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> discarded;
};

// Returns the permission bits without the file type: a regular file with st_mode 0100600 gives
// 0600. A failed stat gives 0, so a missing file cannot pass a comparison with 0600.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Flattens a JSON object to name and text, so that the order of members does not matter in a
// comparison. Text that does not parse, or is not an object, gives the same empty map as "{}". A
// value of another type becomes a marker text, so it shows up as a difference instead of being
// dropped.
std::map<std::string, std::string> jsonTexts(const std::string& text) {
    std::map<std::string, std::string> values;
    rapidjson::Document document;
    if (document.Parse(text.c_str()).HasParseError() || !document.IsObject()) {
        return values;
    }
    for (const auto& member : document.GetObject()) {
        values[member.name.GetString()] = member.value.IsString() ? member.value.GetString() : "<not a text>";
    }
    return values;
}

class AppletControllerTest : public ::testing::Test {
protected:
    // The working path is shared by the whole process. This body runs after the member
    // initializers, so previousFolder already holds the old path, and the controller was created
    // while the old path was still set.
    AppletControllerTest() { common::util::setWorkingPath(work.path()); }
    // The body of a destructor runs before the members go, so the path is switched back while the
    // temporary folder still exists.
    ~AppletControllerTest() override { common::util::setWorkingPath(previousFolder); }

    // The applet archive: the stub applet in "SolvaneRemoteSupport.app",
    // signed by `key` (unsigned without one), with the parameter attribute
    // when given.
    std::string makeArchive(const std::string& name, const testsupport::SigningKey* key,
                            const std::optional<std::string>& attribute = std::nullopt,
                            const std::function<void(const std::string&)>& afterSigning = {}) {
        // The tree is named after the archive, so several archives in one test do not mix their
        // files.
        const std::string tree = sources.file(name + ".tree");
        // The outcome is written into the script here, so launchOutcome must be set before the
        // archive is made. It stands unquoted so that "--exit-code 3" splits into two arguments,
        // while "$@" passes on whatever the controller adds.
        const std::string script = "#!/bin/sh\nexec /usr/bin/python3 " + testsupport::launchRecorderCommand()[1] +
                                   " '" + record() + "' " + launchOutcome + " \"$@\"\n";
        testsupport::makeBundle(tree + "/SolvaneRemoteSupport.app", "SolvaneRemoteSupportDaemon", script);
        if (key != nullptr) {
            testsupport::signBundle(tree + "/SolvaneRemoteSupport.app", *key);
        }
        // This has to come after signing: a change made earlier would be covered by the signature,
        // and the bundle would count as intact.
        if (afterSigning) {
            afterSigning(tree + "/SolvaneRemoteSupport.app");
        }
        testsupport::ZipExtras extras;
        // The attribute is given to the zip entry of the bundle and not to the tree on disk, so it
        // comes after the signature and is named by the path inside the archive.
        if (attribute) {
            extras.attributes.emplace_back("SolvaneRemoteSupport.app", "com.kelvoro.corvid.params", *attribute);
        }
        const std::string archive = sources.file(name);
        testsupport::zipTree(archive, tree, extras);
        return archive;
    }
    // Launches of one test share this path, so a test that starts again and waits must remove the
    // file first, or the wait would find the record of the earlier launch. It lies outside the
    // working folder under test.
    std::string record() const { return sources.file("launch.json"); }
    // The ticks run what startApplet put on the virtual-time queue, so the unpack folders can be
    // inspected right afterwards. The applet is a real process, so its record has to be waited for
    // separately.
    void start() {
        controller->startApplet("https://d/complete", "https://d/binaries", "https://d/params", "1.2");
        scheduler->advanceTicks(2);
    }
    // The unpack folders made so far, relative to the working folder.
    std::vector<std::string> unpackFolders() const {
        // A directory is listed in no particular order, hence the sort. The names stay relative
        // because the log messages name the applet by such a path. Without var/tmp the result is
        // empty.
        std::vector<std::string> folders;
        if (fs::exists(work.file("var/tmp"))) {
            for (const auto& entry : fs::directory_iterator(work.file("var/tmp"))) {
                folders.push_back("var/tmp/" + entry.path().filename().string());
            }
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }
    // Stops the capture before joining the messages, so a test calls this after its last action.
    std::string logText() {
        capture.stop();
        std::string text;
        for (const auto& message : capture.sink().messages()) {
            text += message + "\n";
        }
        return text;
    }

    const testsupport::SigningKey& ours = testsupport::sharedSigningKey("ours");
    const testsupport::SigningKey& other = testsupport::sharedSigningKey("other");
    testsupport::LogCapture capture{Level::Trace};
    // Makes "ours" the accepted signer for the length of a test; a bundle signed with the other
    // key has to be refused.
    testsupport::ScopedSigningIdentity identity{ours.identity};
    const std::string previousFolder = common::util::getWorkingPath();
    testsupport::TempDir sources;
    testsupport::TempDir work;
    std::string launchOutcome = "--exit";
    testsupport::MemoryParams params{{{"Encrypted", kEncrypted}, {"Salt", kSalt}}};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The controller below takes ownership, so this pointer is valid only while the controller
    // lives. It must be declared first, because members are initialized in the order of their
    // declaration.
    ScriptedCache* cache = new ScriptedCache();
    // Declared last and so destroyed first, while the scheduler and the parameters it was given
    // still exist.
    std::unique_ptr<IAppletController> controller =
        IAppletController::create(scheduler->getTaskQueue("AppletController"), std::unique_ptr<IAppletCache>(cache),
                                  nullptr, params, common::ILogger::create("AppletController"));
};

TEST_F(AppletControllerTest, TheAppletRunsFromANewFolderWithItsSecretsInAnOwnerOnlyParameterFile) {
    // cache->params stays empty in this test, so the attribute is the only source of parameters
    // besides the secrets.
    const std::string attribute = R"({"PinCode":"123456","WebsiteUrl":"https://backend.test"})";
    // A name a shell would split at its blank, end at its semicolon and
    // unquote at its quote.
    cache->archive = makeArchive("it's an applet; v1.zip", &ours, attribute);
    start();
    EXPECT_THAT(cache->requests,
                ElementsAre(ElementsAre("https://d/complete", "https://d/binaries", "https://d/params", "1.2")));

    const auto launch = testsupport::waitForLaunchRecord(record());
    ASSERT_TRUE(launch.has_value());
    // The first three arguments come from the script in the archive, so "-regsvc" at the end is
    // all that the controller passed.
    EXPECT_THAT(launch->argv, ElementsAre(testsupport::launchRecorderCommand()[1], record(), "--exit", "-regsvc"));
    EXPECT_EQ(launch->cwd, work.path());
    const auto folders = unpackFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0], std::regex("var/tmp/Solvane Remote Support - [0-9a-zA-Z]{6}")));

    const std::string file = work.file(folders[0] + "/params.json");
    EXPECT_EQ(modeOf(file), 0600u);
    // The attribute's two members and the two secrets end up in one object.
    EXPECT_EQ(jsonTexts(testsupport::readFile(file)),
              (std::map<std::string, std::string>{{"PinCode", "123456"},
                                                  {"WebsiteUrl", "https://backend.test"},
                                                  {"Encrypted", kEncrypted},
                                                  {"Salt", kSalt}}));

    // The next start has a folder of its own.
    fs::remove(record());
    start();
    ASSERT_TRUE(testsupport::waitForLaunchRecord(record()).has_value());
    // The second start leaves the first folder in place, so both are found.
    EXPECT_EQ(unpackFolders().size(), 2u);
    const std::string log = logText();
    EXPECT_THAT(log, Not(HasSubstr(kEncrypted)));
    EXPECT_THAT(log, Not(HasSubstr(kSalt)));
    EXPECT_THAT(log, HasSubstr("applet launched: '" + folders[0] +
                               "/SolvaneRemoteSupport.app/Contents/MacOS/SolvaneRemoteSupportDaemon'"));
}

TEST_F(AppletControllerTest, TheBackendsParametersReplaceTheAttributesAndBadOnesStopTheStart) {
    // Without an expected map the start has to be refused. In the first case the fetched text
    // displaces the attribute, so PinCode is gone, and the daemon's own Salt overrides the one
    // from the backend. In the fourth, unreadable backend text does not fall back to the
    // attribute, though that is valid. In the fifth, the attribute is valid JSON but an array.
    const struct {
        std::optional<std::string> attribute;
        std::string fetched;
        std::optional<std::map<std::string, std::string>> written;
    } cases[] = {
        {R"({"PinCode":"1"})", R"({"SessionId":"42","Salt":"from the backend"})",
         std::map<std::string, std::string>{{"SessionId", "42"}, {"Encrypted", kEncrypted}, {"Salt", kSalt}}},
        {std::nullopt, R"({"SessionId":"43"})",
         std::map<std::string, std::string>{{"SessionId", "43"}, {"Encrypted", kEncrypted}, {"Salt", kSalt}}},
        {std::nullopt, "", std::map<std::string, std::string>{{"Encrypted", kEncrypted}, {"Salt", kSalt}}},
        {R"({"PinCode":"1"})", "not json", std::nullopt},
        {"[1, 2]", "", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Traces of the previous case are removed, so that the single folder and the launch record
        // found below belong to this one.
        fs::remove(record());
        fs::remove_all(work.file("var/tmp"));
        cache->archive = makeArchive("applet" + std::to_string(index++) + ".zip", &ours, c.attribute);
        cache->params = c.fetched;
        start();
        const auto folders = unpackFolders();
        // This holds for the refused cases too, because the archive is unpacked before the
        // parameters are prepared, and the folder stays.
        ASSERT_EQ(folders.size(), 1u) << c.fetched;
        const std::string file = work.file(folders[0] + "/params.json");
        if (c.written) {
            ASSERT_TRUE(testsupport::waitForLaunchRecord(record()).has_value()) << c.fetched;
            EXPECT_EQ(jsonTexts(testsupport::readFile(file)), *c.written) << c.fetched;
        } else {
            EXPECT_FALSE(fs::exists(record())) << c.fetched;
            EXPECT_FALSE(fs::exists(file)) << c.fetched;
        }
    }
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("unable to prepare params: 1"));
    EXPECT_THAT(log, HasSubstr("unable to save params.json"));
    EXPECT_THAT(log, Not(HasSubstr(kSalt)));
}

TEST_F(AppletControllerTest, ABundleThatIsNotSignedByUsIsNeverRunNorKept) {
    const struct {
        const char* what;
        const testsupport::SigningKey* key;
        std::function<void(const std::string&)> afterSigning;
    } cases[] = {
        {"unsigned", nullptr, {}},
        {"signed by another developer", &other, {}},
        {"a byte changed",
         &ours,
         [](const std::string& bundle) {
             // Appending a shell comment leaves the script runnable, so the changed signature
             // content is the only reason to refuse it.
             std::ofstream(bundle + "/Contents/MacOS/SolvaneRemoteSupportDaemon", std::ios::app) << "# more\n";
         }},
        {"a file added", &ours,
         [](const std::string& bundle) { std::ofstream(bundle + "/Contents/MacOS/helper") << "#!/bin/sh\n"; }},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The attribute "{}" is a valid empty object, so the parameters cannot be what stops the
        // start.
        cache->archive = makeArchive("bad" + std::to_string(index++) + ".zip", c.key, std::string("{}"), c.afterSigning);
        start();
        EXPECT_TRUE(unpackFolders().empty()) << c.what;
        // The archive is dropped along with the unpacked folder, so that a bad download is not
        // used again from the cache.
        EXPECT_EQ(cache->discarded.back(), cache->archive) << c.what;
    }
    EXPECT_EQ(cache->discarded.size(), 4u);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "applet launched"), 0u);
}

TEST_F(AppletControllerTest, NoArchiveAnArchiveThatDoesNotUnpackOrAFailingAppletEndTheStart) {
    // The cache has no archive yet, so this start ends before anything is unpacked or discarded.
    start();
    // The text opens with the signature of a zip entry but has no valid content after it, so the
    // unpacking fails.
    cache->archive = sources.write("broken.zip", "PK\x03\x04 truncated");
    start();
    // One entry only: the start without an archive had nothing to discard, the broken one discards
    // its archive.
    EXPECT_THAT(cache->discarded, ElementsAre(cache->archive));
    EXPECT_TRUE(unpackFolders().empty());

    // Set before makeArchive, which copies it into the script. The applet then runs and writes its
    // record, but ends with an error, which the controller has to report as a failed launch.
    launchOutcome = "--exit-code 3";
    cache->archive = makeArchive("failing.zip", &ours);
    start();
    ASSERT_TRUE(testsupport::waitForLaunchRecord(record()).has_value());
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("unable get applet from cache"));
    EXPECT_THAT(log, HasSubstr("unable to unpack archive: "));
    EXPECT_THAT(log, HasSubstr("unable to extract applet to install folder"));
    EXPECT_THAT(log, HasSubstr("unable to launch: 'var/tmp/Solvane Remote Support - "));
}

TEST_F(AppletControllerTest, WithoutTheSecretsTheParameterFileHoldsEmptyOnes) {
    // The controller already exists at this point, so the test also shows that the secrets are
    // looked up at the start and not at creation. The missing ones are written as empty texts
    // instead of being left out.
    params.values.clear();
    cache->archive = makeArchive("applet.zip", &ours, std::string(R"({"PinCode":"9"})"));
    start();
    ASSERT_TRUE(testsupport::waitForLaunchRecord(record()).has_value());
    EXPECT_EQ(jsonTexts(testsupport::readFile(work.file(unpackFolders().at(0) + "/params.json"))),
              (std::map<std::string, std::string>{{"PinCode", "9"}, {"Encrypted", ""}, {"Salt", ""}}));
}

TEST_F(AppletControllerTest, SessionParametersAreWrittenOwnerOnlyAndAFailedFetchSaysSo) {
    std::vector<bool> done;
    const auto keep = [&](bool written) { done.push_back(written); };
    // The "Encrypted" member shows that a session's parameters are written as fetched: the
    // daemon's secrets are not merged in, as they are for an applet start.
    cache->params = R"({"SessionId":"77","Encrypted":"x"})";
    controller->downloadParams("https://d/params", keep);
    // No tick is needed, since the scripted cache answers inside the call.
    EXPECT_THAT(done, ElementsAre(true));
    EXPECT_EQ(testsupport::readFile(work.file("params.json")), cache->params);
    EXPECT_EQ(modeOf(work.file("params.json")), 0600u);

    // An empty answer counts as a failed fetch. The callback gets false and the file from the
    // previous fetch keeps its content.
    cache->params.clear();
    controller->downloadParams("https://d/params", keep);
    EXPECT_THAT(done, ElementsAre(true, false));
    EXPECT_EQ(testsupport::readFile(work.file("params.json")), R"({"SessionId":"77","Encrypted":"x"})");

    // A folder in place of the file makes the write fail whatever rights the test's user has.
    fs::remove(work.file("params.json"));
    fs::create_directory(work.file("params.json"));
    cache->params = R"({"SessionId":"78"})";
    controller->downloadParams("https://d/params", keep);
    EXPECT_THAT(done, ElementsAre(true, false, false));
    EXPECT_THAT(logText(), HasSubstr("unable to save params.json to '" + work.path() + "'"));
}

// The real cache and downloader against nginx, as the daemon composes them.
TEST(AppletControllerWithDownloads, TheFirstRequestFillsTheCacheTheNextFetchesOnlyParameters) {
    testsupport::TempDir work;
    const auto& key = testsupport::sharedSigningKey("ours");
    testsupport::ScopedSigningIdentity identity(key.identity);
    // The three texts are the requested path, the file name under which the download arrives, and
    // the file in the server's folder. "/binaries" thus serves binaries.zip, which is later found
    // in the cache as Applet.zip.
    testsupport::DownloadServer server(
        testsupport::namedDownloads({{"/binaries", "Applet.zip", "binaries.zip"}, {"/params", "p", "params.json"},
                                     {"/complete", "Complete.zip", "complete.zip"}}));
    const std::string recordFile = work.file("launch.json");
    testsupport::makeBundle(work.file("tree/SolvaneRemoteSupport.app"), "SolvaneRemoteSupportDaemon",
                            "#!/bin/sh\nexec /usr/bin/python3 " + testsupport::launchRecorderCommand()[1] + " '" +
                                recordFile + "' --exit \"$@\"\n");
    testsupport::signBundle(work.file("tree/SolvaneRemoteSupport.app"), key);
    // Both archives hold the same signed bundle, but only the complete one carries the attribute.
    // The value of "From" therefore tells which source the parameters came from.
    testsupport::zipTree(server.nginx.root() + "/binaries.zip", work.file("tree"));
    testsupport::zipTree(server.nginx.root() + "/complete.zip", work.file("tree"),
                         {{{"SolvaneRemoteSupport.app", "com.kelvoro.corvid.params", R"({"From":"attribute"})"}},
                          {},
                          {},
                          {}});
    server.nginx.write("params.json", R"({"From":"backend"})");

    testsupport::TempDir install;
    testsupport::ScopedMainExecutable main(install.file("daemon"));
    const std::string previous = common::util::getWorkingPath();
    common::util::setWorkingPath(install.path());
    testsupport::MemoryParams params{{{"Encrypted", kEncrypted}, {"Salt", kSalt}}};
    auto controller = IAppletController::create(server.scheduler->getTaskQueue("AppletController"),
                                                IAppletCache::create(server.downloader("AppletDownloader")), nullptr,
                                                params, common::ILogger::create("AppletController"));
    // The old record is removed first, so the wait ends with this launch. The server is real, so
    // the scheduler is ticked until the record can be read instead of a fixed number of times.
    const auto startAndWait = [&](const std::string& binaries) {
        fs::remove(recordFile);
        controller->startApplet(server.nginx.url("/complete"), server.nginx.url(binaries),
                                server.nginx.url("/params"), "1.2");
        EXPECT_TRUE(server.tickUntil([&] { return testsupport::readLaunchRecord(recordFile).has_value(); }));
    };
    // Folders of earlier starts remain, so the parameter file written last is the one of the
    // latest start.
    const auto newestParams = [&] {
        std::string newest;
        for (const auto& entry : fs::directory_iterator(install.file("var/tmp"))) {
            const std::string file = entry.path().string() + "/params.json";
            if (newest.empty() || fs::last_write_time(file) > fs::last_write_time(newest)) {
                newest = file;
            }
        }
        return jsonTexts(testsupport::readFile(newest))["From"];
    };
    startAndWait("/binaries");
    EXPECT_TRUE(fs::exists(install.file("downloads/1.2/Applet.zip")));
    EXPECT_EQ(newestParams(), "backend");
    startAndWait("/binaries");
    // The first start asked for the binaries and the parameters. The second found version 1.2 in
    // the cache and asked for the parameters alone, which makes three requests.
    EXPECT_THAT(server.requests(), ElementsAre("/binaries", "/params", "/params"));

    // With the version's folder gone the cache is empty again, and "/missing" is not served, so
    // the start has to fall back to "/complete" and the attribute inside it.
    fs::remove_all(install.file("downloads/1.2"));
    startAndWait("/missing");
    EXPECT_EQ(newestParams(), "attribute");
    // The controller goes before the working path is switched back, so it does not outlive the
    // folder setting it worked with.
    controller.reset();
    common::util::setWorkingPath(previous);
}

}  // namespace
}  // namespace quillon::unattended
