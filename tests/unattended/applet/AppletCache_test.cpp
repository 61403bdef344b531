// The applet cache over the real downloader against nginx: the versioned
// archive kept per version and fetched once, the complete archive as the
// fallback of every failure, and only finished downloads counted as cached.
#include "unattended/applet/IAppletCache.h"

#include "support/DownloadServer.h"
#include "support/LogCount.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace quillon::unattended {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Level = common::ILogger::Level;

// Served as a file and compared as a whole string, so a change in spacing or key order on the way
// to the callback would fail.
constexpr const char* kParams = R"({"SessionId":"4711","PinCode":"123456"})";

// The fixture is its own cache delegate, so status reports end up in `statuses`. Downloads advance
// while a test ticks the server's scheduler, and a test therefore has to wait for a result before
// it checks files or requests.
class AppletCacheTest : public ::testing::Test, public IAppletCacheDelegate {
protected:
    struct Answer {
        std::string archive;
        std::string params;
    };

    AppletCacheTest() {
        // These are the names of the files on the server. The paths requested and the names the
        // archives are saved under differ from them; the table given to `server` connects the
        // three.
        server.nginx.write("binaries.zip", "PK binaries");
        server.nginx.write("complete.zip", "PK complete");
        server.nginx.write("params.json", kParams);
        cache->setDelegate(this);
    }

    void onAppletDownloadStatus(Status status) override { statuses.push_back(status); }

    std::string url(const std::string& path) const { return server.nginx.url(path); }
    // One request for the applet, run until its answer.
    Answer request(const std::string& downloadPath, const std::string& binariesPath, const std::string& paramsPath,
                   const std::string& version) {
        std::vector<Answer> answers;
        // An empty path stays an empty address. Passed through `url`, it would turn into the
        // server's root, which is a valid address.
        cache->download(downloadPath.empty() ? "" : url(downloadPath), binariesPath.empty() ? "" : url(binariesPath),
                        paramsPath.empty() ? "" : url(paramsPath), version,
                        [&](const boost::filesystem::path& archive, const std::string& params) {
                            answers.push_back({archive.string(), params});
                        });
        // The callback refers to the local `answers`, so this function has to see the request
        // through to its end before it returns.
        EXPECT_TRUE(server.tickUntil([&] { return !answers.empty(); }));
        // Nothing more may follow: the callback is called once.
        server.scheduler->advance(std::chrono::seconds(15));
        EXPECT_EQ(answers.size(), 1u);
        // After a timeout the expectations have already failed; the empty answer avoids reading
        // the front of an empty list.
        return answers.empty() ? Answer{} : answers.front();
    }
    std::vector<std::string> entriesOf(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The cache keeps its folders next to the main executable, which `main` places in the
    // temporary directory.
    std::string downloads() const { return install.file("downloads"); }

    // Declared before the server and the cache so that their messages are captured from the start,
    // down to the lowest level asked for.
    testsupport::LogCapture capture{Level::Trace};
    // Each entry gives the requested path, the file name offered for saving, and the file that is
    // served. "/missing" has no entry, and the tests use it to make a download fail.
    testsupport::DownloadServer server{testsupport::namedDownloads({{"/binaries", "Applet 1.2.zip", "binaries.zip"},
                                                                    {"/complete", "Complete.zip", "complete.zip"},
                                                                    {"/params", "p", "params.json"}})};
    testsupport::TempDir install;
    // Moves the executable's path into the temporary directory. It stands before `cache`, so it is
    // in force for the whole life of the cache and no files land beside the real test program.
    testsupport::ScopedMainExecutable main{install.file("KelvoroRemoteSupportUnattendedDaemon")};
    std::unique_ptr<IAppletCache> cache = IAppletCache::create(server.downloader("AppletDownloader"));
    std::vector<Status> statuses;
};

TEST_F(AppletCacheTest, AVersionIsDownloadedOnceAndThenOnlyItsParametersAreFetched) {
    const Answer first = request("/complete", "/binaries", "/params", "1.2");
    // The folder is named after the version, and the file takes the name the server offers,
    // "Applet 1.2.zip", not "binaries" from the address.
    EXPECT_EQ(first.archive, downloads() + "/1.2/Applet 1.2.zip");
    EXPECT_EQ(first.params, kParams);
    EXPECT_EQ(testsupport::readFile(first.archive), "PK binaries");

    const Answer second = request("/complete", "/binaries", "/params", "1.2");
    EXPECT_EQ(second.archive, first.archive);
    EXPECT_EQ(second.params, kParams);
    // Two requests for a version cost one archive and two parameter downloads: parameters are
    // fetched anew each time, and "/complete" is not touched.
    EXPECT_THAT(server.requests(), ElementsAre("/binaries", "/params", "/params"));
    // One pair for two requests, so an archive found in the cache reports no download status.
    EXPECT_THAT(statuses, ElementsAre(Started, Succeeded));
    // The folder of the version and nothing else (no download folder left).
    EXPECT_THAT(entriesOf(downloads()), ElementsAre("1.2"));
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info,
                                       "download applet from: '" + url("/binaries") + "' to '" + downloads() + "/1.2'"),
              1u);
}

TEST_F(AppletCacheTest, WithoutAUsableVersionTheCompleteArchiveGoesIntoANewFolderEachTime) {
    // None of these can be a folder name below "downloads": the first is empty, ".." and "." point
    // to the parent or the folder itself, and "1/2" would add a level.
    for (const char* version : {"", "..", ".", "1/2"}) {
        const Answer answer = request("/complete", "/binaries", "/params", version);
        const fs::path archive(answer.archive);
        EXPECT_EQ(archive.filename(), "Complete.zip") << version;
        // Exactly one level below "downloads", whatever the version text was.
        EXPECT_EQ(archive.parent_path().parent_path(), downloads()) << version;
        // The new folder gets a generated name of ten characters, so repeated requests do not
        // share one.
        EXPECT_EQ(archive.parent_path().filename().string().size(), 10u) << version;
        // The parameters are empty even though "/params" could be served: they belong to the
        // versioned way alone.
        EXPECT_EQ(answer.params, "") << version;
    }
    // Four downloads into four folders; nothing above "downloads".
    EXPECT_EQ(entriesOf(downloads()).size(), 4u);
    EXPECT_FALSE(fs::exists(install.file("1")));
    EXPECT_FALSE(fs::exists(install.file("2")));
}

TEST_F(AppletCacheTest, EachFailureOnTheVersionedWayFallsBackToTheCompleteArchive) {
    // The program files are not there: the complete archive comes instead, and
    // the failed attempt leaves nothing in the version's folder.
    const Answer missingBinaries = request("/complete", "/missing", "/params", "2.0");
    EXPECT_EQ(fs::path(missingBinaries.archive).filename(), "Complete.zip");
    EXPECT_EQ(missingBinaries.params, "");
    // The folder may stay, but it must be empty, or a later request for 2.0 could take remains of
    // the failed attempt for an archive.
    EXPECT_TRUE(fs::is_empty(downloads() + "/2.0"));

    // The parameters fail: the complete archive, without parameters.
    const Answer missingParams = request("/complete", "/binaries", "/missing", "3.0");
    EXPECT_EQ(fs::path(missingParams.archive).filename(), "Complete.zip");
    EXPECT_EQ(missingParams.params, "");

    // Both archives fail: one answer without an archive.
    const Answer nothing = request("/missing", "/missing", "/params", "4.0");
    // When the fallback fails too, the callback still comes, with both values empty; the caller
    // recognises the failure by the empty path.
    EXPECT_EQ(nothing.archive, "");
    EXPECT_EQ(nothing.params, "");
    capture.stop();
    // The two warnings belong to versions 2.0 and 4.0, whose program files were missing. Version
    // 3.0 got past that step and accounts for the single parameter message below.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "unable to download applet from '" + url("/missing") + "', fallback"),
              2u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "unable get params, fallback"), 1u);
}

TEST_F(AppletCacheTest, AFolderThatIsNotOneFinishedArchiveIsNotTakenAsCached) {
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> prepare;
    } cases[] = {
        {"two files", [](const std::string& f) {
             // The stream is a temporary and closes at the end of the statement, so the file is on
             // disk before the request starts.
             std::ofstream(f + "/a.zip") << "PK";
             std::ofstream(f + "/b.zip") << "PK";
         }},
        {"a folder", [](const std::string& f) { fs::create_directories(f + "/partial"); }},
        {"a link", [this](const std::string& f) { fs::create_symlink(install.file("elsewhere.zip"), f + "/l.zip"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Gives 5.0, 5.1 and 5.2, so what one case leaves behind cannot affect the next.
        const std::string version = "5." + std::to_string(index++);
        fs::create_directories(downloads() + "/" + version);
        c.prepare(downloads() + "/" + version);
        const Answer answer = request("/complete", "/binaries", "/params", version);
        // The unsuitable content does not lead to the complete archive: the version is downloaded
        // again into the same folder, and the answer names the new file.
        EXPECT_EQ(answer.archive, downloads() + "/" + version + "/Applet 1.2.zip") << c.what;
        EXPECT_EQ(answer.params, kParams) << c.what;
    }
    // Three cases with one archive and one parameter download each make 6; a cached archive would
    // lower the number and a fallback would raise it.
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(AppletCacheTest, PreCachingFillsTheCacheOnceAndParametersAloneComeWithoutAnArchive) {
    cache->downloadAppletOnly(url("/binaries"), "6.0");
    // `downloadAppletOnly` has no callback, so the file's appearance is the sign that the download
    // is finished. The second call must come after that, or the version would not be in the cache
    // yet.
    ASSERT_TRUE(server.tickUntil([&] { return fs::exists(downloads() + "/6.0/Applet 1.2.zip"); }));
    cache->downloadAppletOnly(url("/binaries"), "6.0");
    // An empty version and ".." are turned down with a warning and without a request; these are
    // the two warnings counted below.
    cache->downloadAppletOnly(url("/binaries"), "");
    cache->downloadAppletOnly(url("/binaries"), "..");

    std::vector<std::pair<std::string, std::string>> answers;
    const auto keep = [&](const boost::filesystem::path& archive, const std::string& params) {
        answers.emplace_back(archive.string(), params);
    };
    cache->downloadParamsOnly(url("/params"), keep);
    cache->downloadParamsOnly(url("/missing"), keep);
    // Both downloads run at the same time and may finish in either order, hence the comparison
    // without order that follows.
    ASSERT_TRUE(server.tickUntil([&] { return answers.size() == 2; }));
    // Neither answer has an archive. Success carries the parameters, failure an empty string, so
    // the callback comes in both cases.
    EXPECT_THAT(answers, ::testing::UnorderedElementsAre(std::make_pair(std::string(), std::string(kParams)),
                                                         std::make_pair(std::string(), std::string())));
    // One request each for the archive, "/params" and "/missing"; the repeated and the refused
    // calls add none.
    EXPECT_THAT(server.nginx.waitForAccessLog(3).size(), 3u);
    capture.stop();
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "Applet is in the cache. Version: 6.0"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning, "Cannot download applet to cache, missing param."),
              2u);
}

TEST_F(AppletCacheTest, ADiscardedArchiveIsDownloadedAgain) {
    const Answer first = request("/complete", "/binaries", "/params", "7.0");
    // Takes the path of the archive, but the whole folder of the version goes with it.
    cache->discard(first.archive);
    EXPECT_FALSE(fs::exists(downloads() + "/7.0"));
    // Only what the cache keeps is removed.
    const std::string outside = install.write("other.zip", "PK");
    // A path outside "downloads" is ignored, so a wrong argument cannot delete a foreign file.
    cache->discard(outside);
    EXPECT_TRUE(fs::exists(outside));

    const Answer second = request("/complete", "/binaries", "/params", "7.0");
    EXPECT_EQ(second.archive, first.archive);
    // Two complete rounds: after the discard the archive is requested again, where a cached
    // version would have cost just the parameters.
    EXPECT_THAT(server.requests(), ElementsAre("/binaries", "/params", "/binaries", "/params"));
}

}  // namespace
}  // namespace quillon::unattended
