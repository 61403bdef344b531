// The final flush: the last batch goes out even when empty and the quit
// follows its reply; a token request under way is waited for, so the last
// batches reach the new address; kept batches go too and the quit waits for
// every reply; a renewal that never ends is given up after the grace period.
#include "CollectorFixture.h"

namespace {

using namespace loggerprocesstest;
using Role = LogCollector::TimerRole;
using Answer = LogCollectionBackend::Answer;

TEST_F(CollectorTest, AnEmptyFlushPostsNoEventsQuitsAfterTheReplyAndHappensOnce) {
    // The reply is held back for 0.3 s so that the checks right after flushAndExit still find it
    // outstanding, with quits at 0.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(200).after(0.3)));
    make();
    collector->flushAndExit();
    EXPECT_FALSE(timers.at(Role::Send)->isActive());
    EXPECT_TRUE(timers.at(Role::Resend)->isActive());
    EXPECT_EQ(timers.at(Role::FlushGrace)->interval(), 5000ms);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(body(sent[0])["Records"].toObject()["events"].toArray(), QJsonArray());
    EXPECT_TRUE(messages.has("LogCollector: Flush is finished successfully"));

    // The first flush is over by now. The loop gets 300 ms for a second upload or a second quit to
    // show up before both counts are checked.
    collector->flushAndExit();
    settle();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(quits, 1);
}

TEST_F(CollectorTest, AFlushDuringATokenRequestSendsTheLastBatchToTheNewAddress) {
    params.values["MonitoringToken"] = "";
    // With an empty token the collector asks the token endpoint first. Holding that answer for a
    // second keeps the request open when the flush is called.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kTokenPath,
                               Answer::of(200, tokenAnswer(backend.url(kSecond), "mt-2")).after(1)));
    make();
    add(5);
    collector->flushAndExit();
    EXPECT_TRUE(messages.has("LogCollector: Flush waits for the monitoring token request."));
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    // uploads() without an argument covers all three listeners, so a size of one also shows that
    // nothing went to the old address.
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].listener, static_cast<int>(kSecond));
    EXPECT_EQ(body(sent[0])["MonitoringToken"].toString(), "mt-2");
    EXPECT_EQ(messagesOf(sent[0]), numbered("record", 5));
}

TEST_F(CollectorTest, AFlushSendsTheKeptBatchesTooAndQuitsOnlyWhenEveryReplyIsIn) {
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403)));
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kTokenPath,
                               Answer::of(200, tokenAnswer(backend.url(kSecond), "mt-2")).after(0.5)));
    // The kept batch's reply comes last.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(200).after(1.5).onlyFor("kept 0")));
    make();
    // A hundred records fill a batch, which leaves without any timer being fired. The 403 it gets
    // makes the collector ask for a new token, and that request is what the next line waits for.
    add(100, "kept");
    ASSERT_TRUE(until([&] { return tokenRequests().size() == 1; }));
    // Thirty records do not fill a batch, so they stay with the collector until the flush sends
    // them.
    add(30, "last");
    collector->flushAndExit();

    // The success line belongs to the last batch's reply. The kept batch's reply takes 1.5 s,
    // which leaves a gap in which the quit must still be held back.
    ASSERT_TRUE(until([&] { return messages.has("Flush is finished successfully"); })) << messages.all();
    EXPECT_EQ(quits, 0) << "the kept batch's reply is still to come";
    ASSERT_TRUE(until([&] { return quits == 1; })) << messages.all();
    // The two batches may arrive in either order, so a set of their first messages is compared.
    // Reading just the second listener leaves out the attempt refused at the first.
    std::set<std::string> firsts;
    for (const auto& upload : uploads(kSecond)) {
        EXPECT_EQ(body(upload)["MonitoringToken"].toString(), "mt-2");
        firsts.insert(messagesOf(upload).front());
    }
    EXPECT_EQ(firsts, (std::set<std::string>{"kept 0", "last 0"}));
}

TEST_F(CollectorTest, AFlushGivesUpOnARenewalThatDoesNotEndWhenTheGracePeriodIsOver) {
    params.values["MonitoringToken"] = "";
    // Sixty seconds is far longer than this test runs, so the renewal is still open when the grace
    // timer is fired by hand.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kTokenPath, Answer::of(200).after(60)));
    make();
    add(5);
    collector->flushAndExit();
    settle();
    EXPECT_EQ(quits, 0);
    // A manual timer runs its timeout inside the call, so the quit can be checked at once, without
    // turning the loop.
    fire(Role::FlushGrace);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(messages.has("LogCollector: Flush grace period is over"));
    collector->flushAndExit();
    EXPECT_EQ(quits, 1);
}

}  // namespace
