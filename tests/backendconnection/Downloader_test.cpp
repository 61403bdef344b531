// The downloader over the Qt platform adapter's queries against nginx over
// TLS from a test CA: the file the answer names, names that would leave the
// folder, the retries of a failed request, a full disk, and get.
#include "backendconnection/DownloadFileName.h"
#include "backendconnection/IDownloader.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace common {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each row runs the two steps in their order of use: filenameParameter cuts the parameter out of
// the header, then safeFileName judges the result. An empty safe name means the name is refused.
TEST(DownloadFileName, OnlyASingleUsableFileNameOfTheServersIsKept) {
    const struct {
        const char* disposition;
        // std::nullopt means the header has no filename parameter at all; an empty string means it
        // is there without a value, as in "attachment; filename=".
        std::optional<std::string> parameter;
        const char* safe;
    } cases[] = {
        {"attachment; filename=setup.zip", "setup.zip", "setup.zip"},
        // Taken as it stands: quotes and what follows stay part of the name.
        {"attachment; filename=\"setup.zip\"", "\"setup.zip\"", "\"setup.zip\""},
        {"attachment; filename=a.zip; size=3", "a.zip; size=3", "a.zip; size=3"},
        // A path is refused, not cut to its last part.
        {"attachment; filename=../x", "../x", ""},
        {"attachment; filename=/etc/cron.d/job", "/etc/cron.d/job", ""},
        {"attachment; filename=sub/setup.zip", "sub/setup.zip", ""},
        {"attachment; filename=a/b/", "a/b/", ""},
        {"attachment; filename=..", "..", ""},
        {"attachment; filename=.", ".", ""},
        {"attachment; filename=x/..", "x/..", ""},
        {"attachment; filename=", "", ""},
        {"attachment; filename=a\nb", "a\nb", ""},
        {"attachment; filename=a\x7f", "a\x7f", ""},
        {"attachment", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filenameParameter(c.disposition), c.parameter) << c.disposition;
        // value_or folds a missing parameter into the empty name, so "attachment" and "attachment;
        // filename=" end in the same refusal.
        EXPECT_EQ(safeFileName(c.parameter.value_or("")), c.safe) << c.disposition;
    }
}

// Each location matches one exact path and serves a fixed file through try_files, so the name in
// the header is independent of both the URL and the file on disk. /missing has no location here,
// which the retry tests rely on for their 404.
std::string nginxLocations(const std::string& agentsLog) {
    // The header value has to stay in quotes in the nginx configuration, because the semicolon
    // after "attachment" would otherwise end the add_header directive.
    const auto named = [](const std::string& location, const std::string& name, const std::string& file) {
        return "location = " + location + " { add_header Content-Disposition \"attachment; filename=" + name +
               "\"; try_files " + file + " =404; }\n";
    };
    // /unnamed and /agent send no Content-Disposition. /agent also has an access log of its own,
    // written in the "agents" format that the fixture hands to NginxServer; the format name must
    // be the same in both places.
    return named("/setup", "setup.zip", "/payload.bin") + named("/escape", "../x", "/payload.bin") +
           named("/dots", "..", "/payload.bin") + named("/large", "large.bin", "/large.bin") +
           "location = /unnamed { try_files /payload.bin =404; }\n" +
           "location = /agent { access_log " + agentsLog + " agents; try_files /payload.bin =404; }\n";
}

// Members are built in the order they are declared, and later ones take earlier ones: settings
// needs folder, platform needs scheduler and credentials, nginx needs settings and folder, and
// downloader needs platform and scheduler. Keep that order when adding a member.
class DownloaderTest : public ::testing::Test {
protected:
    struct Outcome {
        bool success;
        std::string file;
    };

    // tryCount is the number the attempts start from, not how many are wanted. Starting at 0 gives
    // six requests, while starting at 5 gives a single one.
    void download(const std::string& path, const std::string& folder, unsigned int tryCount = 0) {
        downloader->download(
            nginx.url(path), folder,
            [this](bool success, const boost::filesystem::path& file) { outcomes.push_back({success, file.string()}); },
            tryCount);
    }
    // The count is the total since the fixture was built, not the number of new outcomes, so a
    // second wait in the same test has to ask for 2.
    bool waitForOutcomes(std::size_t count = 1) {
        return testsupport::tickUntil(*scheduler, [&] { return outcomes.size() >= count; });
    }
    // The iterator does not descend: a subfolder shows up by its own name and its content does
    // not. The set makes the comparison independent of the order in which the directory is read.
    static std::set<std::string> namesIn(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Counts messages that contain the text anywhere, so a test can pass just the beginning of a
    // message. A message holding the text twice still counts once.
    std::size_t countLogged(const std::string& text) const {
        const auto messages = capture.sink().messages();
        return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(text) != std::string::npos;
        }));
    }
    // Runs from the initialisers of downloads and target, so folder must be declared above both.
    std::string makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(folder.file(relative));
        return folder.file(relative);
    }

    // Declared first, so the capture is in place before the members that log are built, and goes
    // after them.
    testsupport::LogCapture capture{ILogger::Level::Trace};
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<credentialstorage::ICredentialStorage> credentials = credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform =
        createQtCorePlatform(scheduler, *credentials, "network_connection_tests", "en");
    testsupport::NginxServer nginx{settings.server, nginxLocations(folder.file("agents.log")),
                                   "log_format agents '$request_uri $http_user_agent';"};
    std::unique_ptr<IDownloader> downloader =
        IDownloader::create(*platform, scheduler->getTaskQueue("AppletDownloader"), ILogger::create("Downloader"));
    std::vector<Outcome> outcomes;
    // The literal is split on purpose: written as one, the hex escape would swallow the "a" of
    // "archive" and become \x04a. The length 4 covers P, K and the two escaped bytes.
    const std::string payload = std::string("PK\x03\x04", 4) + "archive content";
    const std::string downloads = makeFolder("downloads");
    // The target lies one level below downloads, so a file named "../x" would land in downloads,
    // where namesIn can see it.
    const std::string target = makeFolder("downloads/target");
};

TEST_F(DownloaderTest, TheAnswersContentDispositionNamesTheFileInTheFolder) {
    nginx.write("payload.bin", payload);
    // The old content has 26 bytes and the payload 19, so a write that did not truncate the file
    // would leave 7 old bytes at its end and fail the comparison.
    folder.write("downloads/target/setup.zip", "an older, longer setup.zip");
    download("/setup", target);
    ASSERT_TRUE(waitForOutcomes()) << nginx.errorLog();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].success);
    EXPECT_EQ(outcomes[0].file, target + "/setup.zip");
    EXPECT_EQ(testsupport::readFile(target + "/setup.zip"), payload);

    // This answer carries no file name, so only the arrival of an outcome is awaited, not its
    // success. What counts is the user agent nginx has logged.
    download("/agent", target);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_THAT(testsupport::readLines(folder.file("agents.log")), ElementsAre("/agent Mac OS X 10_13_6"));
    capture.stop();
    EXPECT_EQ(countLogged("download started from: " + nginx.url("/setup") + " with UserAgent: "), 1u);
    EXPECT_EQ(countLogged("download succeeded from: " + nginx.url("/setup")), 1u);
    EXPECT_EQ(countLogged("downloaded file write succeeded: " + target + "/setup.zip"), 1u);
}

TEST_F(DownloaderTest, NoNameOfTheServersWritesOutsideTheFolder) {
    nginx.write("payload.bin", payload);
    // The three downloads are started without waiting in between. Their outcomes are all expected
    // to be alike, so the order in which they finish does not matter.
    download("/escape", target);
    download("/dots", target);
    download("/unnamed", target);
    ASSERT_TRUE(waitForOutcomes(3)) << nginx.errorLog();
    for (const Outcome& outcome : outcomes) {
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.file, "");
    }
    // "../x" seen from target would be downloads/x, so finding nothing but "target" here shows
    // that the file was not written one level up.
    EXPECT_EQ(namesIn(downloads), std::set<std::string>{"target"});
    EXPECT_TRUE(namesIn(target).empty());
    // A file step that fails is not tried again.
    testsupport::tickUntil(*scheduler, [] { return false; }, 300ms);
    EXPECT_EQ(nginx.accessEntries().size(), 3u);
    capture.stop();
    // Only /unnamed lacks a name. /escape and /dots do send one that is refused later, which is
    // why this message comes once and the write failure three times.
    EXPECT_EQ(countLogged("Cannot find filename in request header"), 1u);
    EXPECT_EQ(countLogged("downloaded file write failed: "), 3u);
}

// The one test of the real pause: nginx sees the attempts as they are.
TEST_F(DownloaderTest, AFailedRequestIsTriedSixTimesTwoSecondsApartThenGivenUp) {
    download("/missing", target);
    // Five pauses of about two seconds make some ten seconds in all, so the limit of 30 seconds
    // leaves room for a slow machine.
    ASSERT_TRUE(testsupport::tickInRealTimeUntil(*scheduler, [&] { return !outcomes.empty(); }, 30s));
    EXPECT_FALSE(outcomes[0].success);
    EXPECT_EQ(outcomes[0].file, "");

    const auto entries = nginx.accessEntries();
    // Six entries are the first request and its five retries.
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].status, 404);
        EXPECT_EQ(entries[i].method, "GET");
        EXPECT_EQ(entries[i].uri, "/missing");
        if (i > 0) {
            const double pause = entries[i].time - entries[i - 1].time;
            // The lower bound lies a little under two seconds to allow for rounding in the logged
            // times; the upper one allows for the request itself and for scheduling delays.
            EXPECT_GE(pause, 1.9) << i;
            EXPECT_LT(pause, 3.0) << i;
        }
    }
    capture.stop();
    const std::string url = nginx.url("/missing");
    EXPECT_EQ(countLogged("Download failed from: " + url + " with Error Code: ContentNotFoundError"), 6u);
    // The retry messages carry the numbers 0 to 4. The sixth failure ends the download and
    // announces no further try.
    for (int tryCount = 0; tryCount < 5; ++tryCount) {
        EXPECT_EQ(countLogged("Try to download again from: " + url + ", try count: " + std::to_string(tryCount)), 1u);
    }
    // Counts the message whatever its number, so an additional retry with a number outside 0 to 4
    // would show up here.
    EXPECT_EQ(countLogged("Try to download again"), 5u);
}

TEST_F(DownloaderTest, TheLastTryOrTheDownloaderGoingEndsTheRetries) {
    // Starting at 5 leaves no retry, so one failed request already brings the outcome.
    download("/missing", target, 5);
    ASSERT_TRUE(waitForOutcomes());
    EXPECT_FALSE(outcomes[0].success);
    EXPECT_EQ(nginx.waitForAccessEntries(1).size(), 1u);
    // The folder of the download given up goes when it is empty.
    downloader->removeTempFolder();
    EXPECT_FALSE(std::filesystem::exists(target));

    // The target folder has just been removed, so this download uses its parent.
    download("/missing", downloads);
    // The first download logged no retry, so the one message comes from this download and shows
    // that its retry is now pending.
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return countLogged("Try to download again") == 1; }));
    downloader.reset();
    // Five seconds go well past the pause of two, so a retry that outlived the downloader would be
    // due by now.
    scheduler->advance(5s);
    testsupport::tickUntil(*scheduler, [] { return false; }, 300ms);
    EXPECT_EQ(nginx.accessEntries().size(), 2u);
    // The abandoned download does not report: its callback is not called when the downloader goes.
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(DownloaderTest, AFileThatDoesNotFitIsAFailedDownloadAndIsRemoved) {
    const testsupport::ScopedMount full(folder.file("full"), "tmpfs", "size=64k");
    // Without the small mount the file would fit on the ordinary disk and the test would prove
    // nothing, so it stops here.
    ASSERT_TRUE(full.mounted());
    std::string large;
    // The numbered lines grow to at least 1 MiB, sixteen times the 64 KiB of the mount, so the
    // write must run out of space.
    for (int i = 0; large.size() < 1024 * 1024; ++i) {
        large += std::to_string(i) + "\n";
    }
    nginx.write("large.bin", large);
    download("/large", full.path());
    ASSERT_TRUE(waitForOutcomes()) << nginx.errorLog();
    EXPECT_FALSE(outcomes[0].success);
    // An empty folder shows that the part written before the disk was full has been removed too.
    EXPECT_THAT(namesIn(full.path()), IsEmpty());
    capture.stop();
    EXPECT_EQ(countLogged("downloaded file write failed: " + full.path() + "/large.bin"), 1u);
    EXPECT_EQ(countLogged("downloaded file write succeeded"), 0u);
}

TEST_F(DownloaderTest, GetHandsOverTheBodyOrStatusOne) {
    nginx.write("payload.bin", payload);
    std::vector<std::string> answers;
    const auto record = [&](const network::HTTPStatusCode& status, const std::string& body) {
        answers.push_back(std::to_string(static_cast<int>(status)) + " " + body);
    };
    downloader->get(nginx.url("/payload.bin"), record);
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return answers.size() == 1; }));
    // Asked only after the first answer has arrived, so the order of the two answers is fixed.
    downloader->get(nginx.url("/missing"), record);
    ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return answers.size() == 2; }));
    // A failed get reports status 1 and an empty body, not the 404 of the server. The blank after
    // the 1 is the separator that record puts in.
    EXPECT_THAT(answers, ElementsAre("200 " + payload, "1 "));
    capture.stop();
    EXPECT_EQ(countLogged("GET from: " + nginx.url("/missing")), 1u);
}

}  // namespace
}  // namespace common
