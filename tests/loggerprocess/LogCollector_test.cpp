// The log collector's batches against the log-collection stand-in: what a
// full batch sends, the answers that drop, keep or retry it, the limit of
// kept batches, the session id rule, the hourly send and the test switch.
#include "CollectorFixture.h"

#include "loggerprocess/MessageHandler.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <filesystem>

namespace {

using namespace loggerprocesstest;
using Role = LogCollector::TimerRole;
using Answer = LogCollectionBackend::Answer;

// Messages logged through this category come in by Qt's message handler, not by addLog, so a test
// can fill a batch from both sides.
Q_LOGGING_CATEGORY(lcOwn, "LocalSocketServer")

TEST_F(CollectorTest, TheHundredthRecordSendsOneBodyWithTheIdentityTheTokenAndTheRecordsInOrder) {
    // A document that is no JSON object goes in after record 49. The numbers then run on, so the
    // comparison with numbered("record", 100) would show a gap, a swap or a counted intruder.
    make();
    EXPECT_EQ(timers.at(Role::Resend)->interval(), 5000ms);
    EXPECT_EQ(timers.at(Role::Send)->interval(), 3600000ms);
    add(50);
    // The array is reported as a parsing error and takes no place in the batch. If it counted, 50
    // + 1 + 49 would make 100 and an upload would already be out at the check for none.
    collector->addLog(QJsonDocument(QJsonArray{"not", "an", "object"}));
    add(49, "record", 50);
    settle();
    EXPECT_TRUE(uploads().empty()) << "99 records send nothing";
    EXPECT_EQ(messages.count("LogCollector: Json parsing error:"), 1u);

    // The last argument is the first number to use, so this adds "record 99" and completes 0 to
    // 99.
    add(1, "record", 99);
    ASSERT_TRUE(waitForUploads(1));
    // waitForUploads can return as soon as the first upload is there; settling gives a surplus
    // second one time to show up before the count is checked.
    settle();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/api/sendEvents");
    const QJsonObject upload = body(sent[0]);
    // QJsonObject returns its keys sorted, so the expected list has to be alphabetical.
    EXPECT_EQ(upload.keys(), (QStringList{"MonitoringToken", "Records"}));
    EXPECT_EQ(upload["MonitoringToken"].toString(), "mt-1");
    QJsonObject records = upload["Records"].toObject();
    EXPECT_EQ(records["events"].toArray().size(), 100);
    // With the long event list taken out, the other seven fields can be compared as one object,
    // which also catches a field too many.
    records.remove("events");
    EXPECT_EQ(records, (QJsonObject{{"installationId", "inst-1"},
                                    {"component", "Unattended"},
                                    {"computerId", "host-1"},
                                    {"sessionId", ""},
                                    {"deviceId", "dev-1"},
                                    {"platform", "mac"},
                                    {"companyId", "co-1"}}));
    EXPECT_EQ(messagesOf(sent[0]), numbered("record", 100));
    EXPECT_EQ(body(sent[0])["Records"].toObject()["events"].toArray()[0].toObject(),
              (QJsonObject{{"app", "Service"}, {"level", "Info"}, {"message", "record 0"}}))
        << "each record goes as it came";
}

TEST_F(CollectorTest, TheProcesssOwnLinesCountTowardsTheHundred) {
    // The handler's log folder lies beside the main executable, so the path must point into the
    // temporary folder before the handler is installed.
    testsupport::ScopedMainExecutable logFolder(folder.file("app/LoggerProcess"));
    loggerprocess::MessageHandler::setCustomMessageHandler("Solvane");
    make();
    for (int n = 0; n < 10; ++n) {
        qCInfo(lcOwn) << "own" << n;
    }
    // Ten own lines and 90 records make 100. Without the own lines the batch would stop at 90 and
    // the wait below would fail.
    add(90);
    ASSERT_TRUE(waitForUploads(1));
    // The message handler is process-wide. Passing nullptr puts Qt's default back, so later
    // messages no longer run through this one.
    qInstallMessageHandler(nullptr);
    const auto texts = messagesOf(uploads()[0]);
    // An assertion rather than an expectation, because front and back of the list are read next
    // and must exist.
    ASSERT_GE(texts.size(), 100u);
    EXPECT_EQ(texts[0], "own 0");
    EXPECT_EQ(body(uploads()[0])["Records"].toObject()["events"].toArray()[0].toObject()["app"].toString(),
              "LoggerProcess");
    EXPECT_EQ(texts.back(), "record 89");
}

TEST_F(CollectorTest, AMonitoringUrlEndingInASlashStillReachesTheEndpoint) {
    // The collector asks for "<url>//api/sendEvents"; Qt sends the path with
    // its redundant separator removed.
    params.values["MonitoringUrl"] = backend.url(kUploads) + "/";
    make();
    add(100);
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_EQ(uploads()[0].path, "/api/sendEvents");
    EXPECT_FALSE(messages.has("Failed to send request"));
}

// A full batch meets an answer; then the service is well again, and two ticks
// of the resend timer show whether the batch was kept.
struct AnswerCase {
    // Names the case in test output, through PrintTo.
    const char* what;
    Answer answer;
    // The requests the first batch takes: Qt tries once more on a new
    // connection when one closes without an answer.
    int count;
    // A piece of the log text that must appear along with the general failure message.
    std::string logged;
    // The complete list of reported failures, compared once after the first answer and again after
    // both ticks.
    std::vector<std::string> failures;
    // True when the batch must come back on the second tick, false when it must never be sent
    // again.
    bool kept;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same one as
// AnswerCase.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.what;
}

class AnswerTest : public CollectorTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, DropsOrKeepsTheBatchAndReportsANewKindOfFailureOnce) {
    const AnswerCase& c = GetParam();
    // Only the first c.count requests get the answer under test; later ones meet the well service
    // again. That lets the probe succeed.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, c.answer, c.count));
    make();
    add(100);
    ASSERT_TRUE(until([&] { return messages.has("Failed to send request with error:"); })) << messages.all();
    EXPECT_TRUE(messages.has(c.logged)) << messages.all();
    EXPECT_EQ(failures, c.failures);

    // While the failure is recorded a tick sends the probe, not the batch;
    // the probe's success clears it, and the next tick sends the batch.
    fire(Role::Resend);
    // The probe's success has to arrive before the next tick. Otherwise the failure would still be
    // recorded and that tick would probe again.
    settle();
    fire(Role::Resend);
    settle();
    const auto sent = uploads();
    if (c.kept) {
        // The first batch's requests, one probe and one resend: 1 + 2 = 3 for the server error, 2
        // + 2 = 4 for the dropped connection.
        ASSERT_EQ(sent.size(), c.count + 2u) << messages.all();
        EXPECT_EQ(messagesOf(sent[c.count]), std::vector<std::string>{"Try to connect to the midden"});
        EXPECT_EQ(messagesOf(sent[c.count + 1]), numbered("record", 100));
    } else {
        // With nothing kept, the two ticks send neither a probe nor a batch.
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.count));
    }
    EXPECT_EQ(failures, c.failures) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(AnswerCase{"bad request",
                               Answer::of(400),
                               1,
                               "Bad request was sent to midden, it can not process it, do not store it as pending "
                               "request, possible log loss.",
                               {"LoggerProcess Query Error Occured, error: ProtocolInvalidOperationError"},
                               false},
                    AnswerCase{"server error",
                               Answer::of(500),
                               1,
                               "Status code: 500",
                               {"LoggerProcess Query Error Occured, error: InternalServerError"},
                               true},
                    AnswerCase{"dropped connection",
                               Answer::dropped(),
                               2,
                               "Status code: 0",
                               {"LoggerProcess Query Error Occured, error: RemoteHostClosedError"},
                               true}));

// One refused batch plus 52 more make 53 for 51 places: "refused" and batches 0 to 49 are kept, 50
// and 51 are lost.
TEST_F(CollectorTest, BatchesMeetingARunningTokenRequestAreKeptUpToFiftyOne) {
    // The refused upload starts a renewal that takes a while.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403)));
    ASSERT_TRUE(backend.answer(
        LogCollectionBackend::kTokenPath,
        Answer::of(200, R"({"MonitoringUrl": ")" + backend.url(kSecond) + R"(", "MonitoringToken": "mt-2"})")
            .after(1.5)));
    make();
    add(100, "refused");
    // The token request must have reached the backend before more batches are added, or they would
    // be uploaded instead of meeting it.
    ASSERT_TRUE(until([&] { return tokenRequests().size() == 1; }));
    for (int batch = 0; batch < 52; ++batch) {
        add(100, "batch " + std::to_string(batch));
    }
    // The message is logged for the two batches without room as well, hence 52 and not 50.
    EXPECT_EQ(messages.count("Monitoring token request is running, add pending request."), 52u);

    // No timer is fired here: the token's arrival alone sends the kept batches, and to the new
    // address.
    ASSERT_TRUE(waitForUploads(51, kSecond)) << messages.all();
    settle();
    const auto resent = uploads(kSecond);
    ASSERT_EQ(resent.size(), 51u);
    // The kept batches went out together; they may arrive in any order.
    std::set<std::string> firsts;
    std::set<std::string> expected{"refused 0"};
    for (int batch = 0; batch < 50; ++batch) {
        expected.insert("batch " + std::to_string(batch) + " 0");
    }
    for (const auto& upload : resent) {
        EXPECT_EQ(body(upload)["MonitoringToken"].toString(), "mt-2");
        EXPECT_EQ(messagesOf(upload).size(), 100u);
        firsts.insert(messagesOf(upload).front());
    }
    EXPECT_EQ(firsts, expected) << "the last two found no room";
    // The 52 batches waited for the running request and started none of their own.
    EXPECT_EQ(tokenRequests().size(), 1u);
}

TEST_F(CollectorTest, AFailedUploadFindingFiftyOneKeptIsDropped) {
    // 52 uploads are under way when the first refusal comes back; the
    // renewals fail, so nothing is sent again before another process stores
    // a new token and the tick comes.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403).after(0.1), 52));
    // A default answer holds for every token request, however many the refusals set off.
    ASSERT_TRUE(backend.setDefault(LogCollectionBackend::kTokenPath, Answer::of(500)));
    make();
    for (int batch = 0; batch < 52; ++batch) {
        add(100, "batch " + std::to_string(batch));
    }
    ASSERT_TRUE(until([&] { return messages.count("Failed to send request with error:") == 52; })) << messages.all();
    // The first 51 refusals fill the store, so just the 52nd is reported as lost.
    EXPECT_EQ(messages.count("LogCollector: Max Stored Pending Requests reached, possible log loss"), 1u);
    ASSERT_TRUE(until([&] { return messages.count("Requesting url and token for Monitoring failed") >= 1; }));
    settle();

    // The changed token makes the tick send the batches themselves, without a probe first: 52
    // refused uploads plus 51 resent ones.
    params.values["MonitoringToken"] = "mt-2";
    fire(Role::Resend);
    ASSERT_TRUE(waitForUploads(52 + 51));
    settle();
    const auto sent = uploads();
    EXPECT_EQ(sent.size(), 52u + 51u);
    std::set<std::string> resent;
    // Skips the 52 refused uploads. The set merges equal names, so a size of 51 proves that no
    // batch was sent twice.
    for (std::size_t i = 52; i < sent.size(); ++i) {
        resent.insert(messagesOf(sent[i]).front());
    }
    EXPECT_EQ(resent.size(), 51u) << "51 different batches";
}

TEST_F(CollectorTest, TheSessionIdOfAnUnattendedSessionComesFromTheApplicationsParamsFileAndLastsOneBatch) {
    const std::string file = folder.write("app/params.json", R"({"SessionId": "S-1"})");
    make();
    add(100, "first");
    // The file is gone before the second batch fills. That batch still carries "S-1" from the
    // earlier read, and the third has an empty id.
    std::filesystem::remove(file);
    add(100, "second");
    add(100, "third");
    ASSERT_TRUE(waitForUploads(3));
    // Keyed by each batch's first message, since uploads need not arrive in the order they were
    // sent.
    std::map<std::string, std::string> sessionOf;
    for (const auto& upload : uploads()) {
        sessionOf[messagesOf(upload).front()] =
            body(upload)["Records"].toObject()["sessionId"].toString().toStdString();
    }
    EXPECT_EQ(sessionOf,
              (std::map<std::string, std::string>{{"first 0", "S-1"}, {"second 0", "S-1"}, {"third 0", ""}}));
}

TEST_F(CollectorTest, TheSessionIdOfAnAttendedSessionComesFromTheParametersOnEveryBatch) {
    // A different id in the file would show up in the uploads if it were used for an attended
    // session.
    folder.write("app/params.json", R"({"SessionId": "from the file"})");
    params.values["SessionType"] = "Attended";
    params.values["SessionId"] = "A-1";
    make();
    add(100, "first");
    params.values["SessionId"] = "A-2";
    add(100, "second");
    ASSERT_TRUE(waitForUploads(2));
    std::map<std::string, std::string> sessionOf;
    for (const auto& upload : uploads()) {
        const QJsonObject records = body(upload)["Records"].toObject();
        EXPECT_EQ(records["component"].toString(), "Attended");
        sessionOf[messagesOf(upload).front()] = records["sessionId"].toString().toStdString();
    }
    EXPECT_EQ(sessionOf, (std::map<std::string, std::string>{{"first 0", "A-1"}, {"second 0", "A-2"}}));
}

TEST_F(CollectorTest, TheHourlyTickSendsAPartialBatchAndNothingWhenThereIsNone) {
    make();
    // A tick without records must send nothing; an empty upload from here would make the final
    // count 2.
    fire(Role::Send);
    add(5);
    fire(Role::Send);
    ASSERT_TRUE(waitForUploads(1));
    // The five records left with the previous tick, so this one must not send them again.
    fire(Role::Send);
    settle();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(messagesOf(sent[0]), numbered("record", 5));
}

TEST_F(CollectorTest, TheFailedNetworkSwitchReportsEveryFinishedUploadSuccessfulOnesIncluded) {
    params.values["TestLoggerProcessFailedNetwork"] = "1";
    make();
    // Two full batches, both answered normally by the backend.
    add(200);
    ASSERT_TRUE(until([&] { return failures.size() == 2; }));
    // The same text is expected twice: under the switch a repeated failure is not held back as it
    // is in AnswerTest.
    EXPECT_EQ(failures, std::vector<std::string>(2, "LoggerProcess Query Error Occured, error: Simulated Error"));
}

}  // namespace
