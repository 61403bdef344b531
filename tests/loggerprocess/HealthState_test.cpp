// Health-state checking through an outage of the log-collection service:
// its listener stopped, then started again.
#include "CollectorFixture.h"

#include "loggerprocess/MessageHandler.h"

#include <QLoggingCategory>

namespace {

using namespace loggerprocesstest;
using Role = LogCollector::TimerRole;

Q_LOGGING_CATEGORY(lcOwnLines, "LocalSocketServer")

class HealthStateTest : public CollectorTest {
protected:
    HealthStateTest() {
        // The process's own log, and the test's record of it on top.
        loggerprocess::MessageHandler::setCustomMessageHandler("Solvane");
        chained = std::make_unique<QtMessages>();
    }
    ~HealthStateTest() override {
        chained.reset();
        qInstallMessageHandler(nullptr);
    }

    std::size_t failedSends() const { return chained->count("LogCollector: Failed to send request with error:"); }
    static bool holds(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::unique_ptr<QtMessages> chained;
};

TEST_F(HealthStateTest, AnOutageHoldsTheBatchesBackProbesUntilTheServiceAnswersAndThenSendsThemInOrder) {
    const std::string refused = "LoggerProcess Query Error Occured, error: ConnectionRefusedError";
    ASSERT_TRUE(backend.stop(kUploads));
    make();
    add(100, "first");
    ASSERT_TRUE(until([&] { return failedSends() == 1; })) << chained->all();
    EXPECT_EQ(chained->count("LogCollector: Start network healthstate checking."), 1u);
    EXPECT_EQ(failures, std::vector<std::string>{refused});

    // Own lines stay out of the batches; a full batch waits without a request.
    qCInfo(lcOwnLines) << "own line while checking";
    add(100, "held");
    settle();
    EXPECT_EQ(failedSends(), 1u) << "no request for the held batch";
    // The hourly send waits too.
    add(5, "partial");
    fire(Role::Send);
    settle();
    EXPECT_EQ(failedSends(), 1u);

    // Each tick sends one probe; a failed one is neither kept nor reported.
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return failedSends() == 2; }));
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return failedSends() == 3; }));
    EXPECT_EQ(failures, std::vector<std::string>{refused});
    EXPECT_EQ(chained->count("Start network healthstate checking."), 1u);

    ASSERT_TRUE(backend.start(kUploads));
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return chained->has("LogCollector: Stop network healthstate checking."); }))
        << chained->all();
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(messagesOf(uploads()[0]), std::vector<std::string>{"Try to connect to the midden"});
    const QJsonObject probe = body(uploads()[0])["Records"].toObject();
    EXPECT_EQ(probe["events"].toArray()[0].toObject()["facility"].toString(), "LogCollectorLog");
    EXPECT_EQ(probe["events"].toArray()[0].toObject()["processId"].toString(), "0");
    EXPECT_EQ(probe["installationId"].toString(), "inst-1");

    // The next tick sends the kept batches, oldest first; no probe among them.
    fire(Role::Resend);
    ASSERT_TRUE(waitForUploads(3));
    settle();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<std::string> first;
    std::vector<std::string> held;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        (messagesOf(sent[i]).front() == "first 0" ? first : held) = messagesOf(sent[i]);
    }
    EXPECT_EQ(first, numbered("first", 100));
    // The lines logged up to the start of the checking count towards the
    // held batch; the line logged while checking does not.
    EXPECT_EQ(held.size(), 100u);
    EXPECT_TRUE(holds(held, "Start network healthstate checking."));
    EXPECT_FALSE(holds(held, "own line while checking"));

    // Own lines are added again; the partial batch goes with the next hour.
    qCInfo(lcOwnLines) << "own line after";
    fire(Role::Send);
    ASSERT_TRUE(waitForUploads(4));
    const auto partial = messagesOf(uploads()[3]);
    EXPECT_TRUE(holds(partial, "partial 4"));
    EXPECT_TRUE(holds(partial, "own line after"));
    EXPECT_FALSE(holds(partial, "own line while checking"));
    std::vector<std::string> heldRecords;
    for (const std::vector<std::string>& batch : {held, partial}) {
        std::copy_if(batch.begin(), batch.end(), std::back_inserter(heldRecords),
                     [](const std::string& text) { return text.rfind("held ", 0) == 0; });
    }
    EXPECT_EQ(heldRecords, numbered("held", 100)) << "in order, none lost";

    // The same error after the success is reported again.
    ASSERT_TRUE(backend.stop(kUploads));
    settle();
    add(100, "later");
    ASSERT_TRUE(until([&] { return failures.size() == 2; })) << chained->all();
    EXPECT_EQ(failures, (std::vector<std::string>{refused, refused}));
}

// A flush in an outage keeps what it cannot send, the last batch too, and
// waits longer for the service: once it answers, every kept batch goes
// before the quit. The probes' failures are never kept.
TEST_F(HealthStateTest, AFlushInAnOutageWaitsForTheServiceAndThenSendsEveryKeptBatch) {
    ASSERT_TRUE(backend.stop(kUploads));
    make();
    add(100, "first");
    ASSERT_TRUE(until([&] { return failedSends() == 1; })) << chained->all();
    add(100, "held");
    add(30, "last");
    collector->flushAndExit();
    // The probe and the last batch fail.
    ASSERT_TRUE(until([&] { return failedSends() == 3; })) << chained->all();
    settle();
    EXPECT_EQ(quits, 0);
    fire(Role::FlushGrace);
    EXPECT_EQ(quits, 0) << "the service may come back";
    EXPECT_EQ(timers.at(Role::FlushGrace)->interval(), 60000ms);
    EXPECT_TRUE(timers.at(Role::FlushGrace)->isActive());
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return failedSends() == 4; }));

    ASSERT_TRUE(backend.start(kUploads));
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return quits == 1; })) << chained->all();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 4u) << "the probe, then the three kept batches";
    EXPECT_EQ(messagesOf(sent[0]), std::vector<std::string>{"Try to connect to the midden"});
    std::vector<std::string> records;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        for (const std::string& message : messagesOf(sent[i])) {
            EXPECT_NE(message, "Try to connect to the midden");
            if (message.rfind("first ", 0) == 0 || message.rfind("held ", 0) == 0 || message.rfind("last ", 0) == 0) {
                records.push_back(message);
            }
        }
    }
    EXPECT_EQ(records.size(), 230u);
    EXPECT_FALSE(chained->has("Records not sent")) << chained->all();
}

// Past 51 kept batches the records are dropped; a flush that the service
// never answers again ends after the longer wait, and one line counts what
// was kept and what was dropped.
TEST_F(HealthStateTest, WhatAnOutageCostsIsCountedInOneLine) {
    ASSERT_TRUE(backend.stop(kUploads));
    make();
    add(100, "batch 0");
    ASSERT_TRUE(until([&] { return failedSends() == 1; })) << chained->all();
    for (int batch = 1; batch <= 51; ++batch) {
        add(100, "batch " + std::to_string(batch));
    }
    // Fifty more are kept; the fifty-second finds no room once it has failed.
    ASSERT_TRUE(until([&] { return failedSends() == 2; })) << chained->all();
    EXPECT_EQ(chained->count("LogCollector: Max Stored Pending Requests reached, possible log loss"), 1u);
    add(7, "tail");
    collector->flushAndExit();
    ASSERT_TRUE(until([&] { return failedSends() == 4; })) << chained->all();
    settle();
    fire(Role::FlushGrace);
    EXPECT_EQ(quits, 0);
    fire(Role::FlushGrace);
    EXPECT_EQ(quits, 1);
    // 5207 records and the process's two lines of the first failure, which
    // went into the batch before the checking began.
    EXPECT_EQ(chained->count("LogCollector: Records not sent: 5100 kept when the process ended, 109 dropped while 51 "
                             "batches were kept"),
              1u)
        << chained->all();
}

}  // namespace
