// The update flow of the backend session controller on virtual time: the
// periodic checks, the try counter per version, one download per version,
// a failed download that changes nothing, and the install between sessions.
#include "SessionControllerFixture.h"

#include <gmock/gmock.h>

namespace quillon::unattended {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = SessionController::ActualUpdate::State;

// 24 * 60 * 60 * 1000 = 86,400,000 milliseconds, the period expected when a test sets neither
// period parameter.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// The version goes into the JSON as it is, without escaping, so it must hold no quotes or
// backslashes. The raw string stops just inside the opening quote of NewVersion; the tail closes
// that string and the object.
std::string offer(const std::string& version) {
    return R"({"Type":"UpdateYourself","DownloadUrl":"https://d/update.zip","NewVersion":")" + version + "\"}";
}

class UpdateFlowTest : public SessionControllerTest {
protected:
    // One entry per started download, in starting order, so a repeated download of one version
    // shows up as a second entry.
    std::vector<std::string> downloadedVersions() const {
        std::vector<std::string> versions;
        for (const auto& download : updates->downloads) {
            versions.push_back(download.version);
        }
        return versions;
    }
    // The backend's answer to the periodic question.
    void answerCheck(const std::string& downloadUrl, const std::string& version, bool ok = true) {
        UpdateYourself update;
        update.DownloadUrl = downloadUrl;
        update.NewVersion = version;
        // Takes the oldest open question, so a check must have been asked before: front() on an
        // empty vector is undefined. The callback is moved out and its slot erased before it runs,
        // so a question added during the call cannot disturb it, and the list afterwards holds
        // just what is still unanswered.
        auto answer = std::move(calls->updateAnswers.front());
        calls->updateAnswers.erase(calls->updateAnswers.begin());
        answer(ok, update);
    }
};

TEST_F(UpdateFlowTest, TheFirstCheckComesOnePeriodAfterStartAndEachPeriodResetsTheTries) {
    // A value other than "0", so that the reset by the check is visible.
    params.values["UpdateTryCount"] = "7";
    controller->startUnattendedUpdateChecking();
    // Stops 10 ms short of the period; the next 10 ms complete it exactly.
    advance(kDay - 10);
    EXPECT_THAT(calls->updateAnswers, IsEmpty());
    advance(10);
    ASSERT_EQ(calls->updateAnswers.size(), 1u);
    // Checked before the answer is given: asking the question resets the counter, whatever comes
    // back.
    EXPECT_EQ(params.values["UpdateTryCount"], "0");
    // No address: nothing is offered, no flow, no record.
    answerCheck("", "1.0.0.2");
    EXPECT_THAT(updates->downloads, IsEmpty());
    EXPECT_THAT(tags(), ElementsAre("unattended-connection-request"));
    // The size is 1 again after this period, not 2, because answerCheck() removed the first
    // question.
    advance(kDay);
    ASSERT_EQ(calls->updateAnswers.size(), 1u);
    answerCheck("https://d/update.zip", "1.0.0.2");
    EXPECT_THAT(downloadedVersions(), ElementsAre("1.0.0.2"));
}

TEST_F(UpdateFlowTest, OfflineOneCheckRunsAtOnceAndThePeriodInMillisecondsWins) {
    params.values["Offline"] = "1";
    params.values["UpdatePeriodInMs"] = "5000";
    // The two period parameters disagree on purpose. Checks are expected by 10, 5000 and 10000 ms,
    // which fits the 5000 alone. None is answered, so the list grows from 1 to 3, and an open
    // question does not hold back the next.
    params.values["UpdatePeriodInM"] = "1";
    controller->startUnattendedUpdateChecking();
    advance(10);
    EXPECT_EQ(calls->updateAnswers.size(), 1u);
    advance(4990);
    EXPECT_EQ(calls->updateAnswers.size(), 2u);
    advance(5000);
    EXPECT_EQ(calls->updateAnswers.size(), 3u);
}

TEST_F(UpdateFlowTest, TheTryCounterBoundsTheInstallsOfOneVersion) {
    // The limit is 20 for the version stored as the last one: with 19 tries it is downloaded
    // again, with 20 it is refused. Another stored version, or none, starts the count afresh, so
    // 20 and 25 both become "0". Accepting an offer does not count as a try: 19 stays 19.
    const struct {
        const char* last;
        const char* tries;
        bool downloads;
        const char* triesAfter;
    } cases[] = {
        {"1.0.0.2", "19", true, "19"},
        {"1.0.0.2", "20", false, "20"},
        {"1.0.0.1", "20", true, "0"},
        {"", "25", true, "0"},
    };
    for (const auto& c : cases) {
        // The old controller goes before the parameters change, and the records are cleared so
        // that the tag positions below belong to this case. The expected download counts, 1, 0, 1
        // and 1, hold only if the list starts empty in each case.
        controller.reset();
        metrics->records.clear();
        params.values["LastUpdateVersion"] = c.last;
        params.values["UpdateTryCount"] = c.tries;
        build();
        receive(offer("1.0.0.2"));
        EXPECT_EQ(updates->downloads.size(), c.downloads ? 1u : 0u) << c.last << " " << c.tries;
        EXPECT_EQ(params.values["UpdateTryCount"], c.triesAfter) << c.last << " " << c.tries;
        // Position 0 is the connection request, so the update's record is the second. It is
        // written for a refused offer too.
        EXPECT_EQ(tags().at(1), "unattended-update-requested");
        if (!c.downloads) {
            const auto refused = lastRecord("unattended-update-max-try-count-exceeded");
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(std::get<std::string>(refused->values.at("version")), "1.0.0.1");
            EXPECT_EQ(std::get<std::string>(refused->values.at("newVersion")), "1.0.0.2");
        }
    }
}

TEST_F(UpdateFlowTest, ADownloadedUpdateIsInstalledAndTheDaemonStopsForIt) {
    params.values["ServiceName"] = "Solvane";
    receive(offer("1.0.0.2"));
    // The same version offered while it is downloading starts no second download.
    receive(offer("1.0.0.2"));
    EXPECT_THAT(downloadedVersions(), ElementsAre("1.0.0.2"));
    EXPECT_EQ(controller->actualUpdate().state, State::Downloading);
    updates->completeDownload(true);
    // The version is stored when the download completes, before any install. The install itself
    // comes in a later step, hence the advance(10) below.
    EXPECT_EQ(params.values["LastUpdateVersion"], "1.0.0.2");
    EXPECT_EQ(controller->actualUpdate().state, State::Downloaded);
    advance(10);
    ASSERT_THAT(updates->installs, ElementsAre(L"Solvane"));
    EXPECT_EQ(controller->actualUpdate().state, State::Installing);
    updates->completeInstall(true);
    // The try is counted when the install reports success; the failing install in the next test
    // leaves the counter alone.
    EXPECT_EQ(params.values["UpdateTryCount"], "1");
    EXPECT_EQ(journalCount("requestStop()"), 1u);
    // The stop has only been requested so far. The delegate's single call is expected once the
    // connection reports that it is down.
    connection->reportDisconnected(false);
    EXPECT_THAT(delegate.calls, ElementsAre("onSessionControllerDone(UpdateRequest)"));
}

TEST_F(UpdateFlowTest, AFailedDownloadOrInstallChangesNothing) {
    params.values["LastUpdateVersion"] = "1.0.0.1";
    receive(offer("1.0.0.2"));
    // What the controller says is available after a failure is not what
    // this download brought.
    updates->available = "1.0.0.0";
    updates->completeDownload(false);
    advance(100);
    EXPECT_EQ(controller->actualUpdate().state, State::NotStarted);
    EXPECT_EQ(params.values["LastUpdateVersion"], "1.0.0.1");
    EXPECT_THAT(updates->installs, IsEmpty());

    // Tried again: the install fails; neither counter nor version moves.
    receive(offer("1.0.0.2"));
    // The second offer is taken because the failure put the state back to NotStarted; an offer of
    // a version still in Downloading would be dropped.
    updates->completeDownload(true);
    advance(10);
    updates->completeInstall(false);
    EXPECT_EQ(controller->actualUpdate().state, State::NotStarted);
    EXPECT_EQ(params.values["UpdateTryCount"], "0");
    EXPECT_EQ(journalCount("requestStop()"), 0u);
}

TEST_F(UpdateFlowTest, AnotherVersionReplacesTheOneDownloadingAndItsLateAnswerIsIgnored) {
    receive(offer("1.0.0.2"));
    receive(offer("1.0.0.3"));
    // The newer version starts at once instead of queueing behind the older one.
    EXPECT_THAT(downloadedVersions(), ElementsAre("1.0.0.2", "1.0.0.3"));
    updates->completeDownload(true);
    advance(10);
    EXPECT_THAT(updates->installs, IsEmpty());
    updates->completeDownload(true);
    advance(10);
    EXPECT_EQ(params.values["LastUpdateVersion"], "1.0.0.3");
    EXPECT_EQ(updates->installs.size(), 1u);
}

TEST_F(UpdateFlowTest, AnUpdateWaitsForTheEndOfTheSessionUnlessAForcedRequestIsPending) {
    controller->allPermissionsAreGranted();
    controller->rcSessionStarted();
    receive(offer("1.0.0.2"));
    updates->completeDownload(true);
    advance(10);
    // The download is complete, but the running session holds the install back.
    EXPECT_THAT(updates->installs, IsEmpty());

    // A forced request waits: it is started first, the install after the
    // next session.
    receive(R"({"Type":"DownloadApplet","DownloadUrl":"u","GetParamsUrl":"https://d/p","Forced":"1"})");
    // The end of this session goes to the forced request, whose parameters are fetched; the update
    // stays waiting until the next session has ended.
    controller->rcSessionEnded();
    EXPECT_THAT(updates->installs, IsEmpty());
    EXPECT_THAT(applets->paramsFetches, ElementsAre("https://d/p"));
    controller->rcSessionStarted();
    controller->rcSessionEnded();
    // No advance() comes before this: the install is started within rcSessionEnded().
    EXPECT_EQ(updates->installs.size(), 1u);
}

TEST_F(UpdateFlowTest, WithNoUpdateAnOfferChangesNothing) {
    // The fixture has already built the controller, so the parameter has to be read when the offer
    // arrives.
    params.values["NoUpdate"] = "1";
    receive(offer("1.0.0.2"));
    EXPECT_THAT(updates->downloads, IsEmpty());
    EXPECT_THAT(tags(), ElementsAre("unattended-connection-request"));
}

}  // namespace
}  // namespace quillon::unattended
