/*
 * Tests the pool's decisions without a network, on scripted connections and a clock that moves by
 * hand. A submitted request reaches the pool when the loop is polled. If it starts, it appears as
 * an exchange in the shared log, where its callback waits until the test ends it with a chosen
 * status. That ending releases the connection and may start a waiting request, which becomes the
 * next exchange. Exchanges and connections are both numbered from 0 in order of creation, and the
 * tests rely on those numbers.
 */
#include "ScriptedPool.h"

#include "network/http/pool/PoolConnectionHandle.h"

#include "support/LogCount.h"
#include "support/ManualClock.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

namespace network {
namespace {

using Method = AsyncHTTPConnectionPool::RequestHandlingMethod;
using Level = common::ILogger::Level;

// The pool on scripted connections, its polled event loop and a manual
// clock. Answers reach the pool on the loop, as a connection's do.
class Pool : public testing::Test {
protected:
    // Stays at zero calls and status -1 until the callback runs, so a test can tell a waiting
    // request from a refused one.
    struct Outcome {
        int calls = 0;
        int status = -1;
    };

    ~Pool() override {
        _pool.reset();
        // The callbacks still held hold the pool.
        auto held = std::move(_log.exchanges);
        // Clearing a local vector rather than the log itself matters here: this can destroy the
        // pool, and its connections still record their closing in the log.
        held.clear();
        _service->Terminate();
    }

    std::shared_ptr<PoolConnectionHandle> handle() { return _pool->CreateConnectionHandle(); }

    // The outcome is shared with the callback, so a test may ignore the returned pointer while the
    // request is still running.
    static std::shared_ptr<Outcome> submit(PoolConnectionHandle& handle, const std::string& url) {
        auto outcome = std::make_shared<Outcome>();
        handle.Submit(url, [outcome](HTTPStatusCode status, std::unique_ptr<IHTTPResponse>) {
            ++outcome->calls;
            outcome->status = status;
        });
        return outcome;
    }

    // Submitting alone starts nothing on a connection. A test must poll before it looks at the
    // exchanges.
    void poll() { _service->Poll(); }

    // Ends the exchange with the status.
    void answer(std::size_t exchange, int status = 200) {
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_LT(exchange, _log.exchanges.size());
        ASSERT_TRUE(_log.exchanges[exchange].callback) << "exchange " << exchange << " has ended already";
        // The callback is posted and not called directly, so the pool gets the ending on its loop.
        // Moving it out of the log marks the exchange as ended and gives up that entry's hold on
        // the pool.
        boost::asio::post(_service->GetImplementation(),
                          [callback = std::move(_log.exchanges[exchange].callback), status]() {
                              callback(status, nullptr);
                          });
        poll();
    }

    // Throws for an exchange that never started, instead of reading past the end.
    int connectionOf(std::size_t exchange) const { return _log.exchanges.at(exchange).connection; }
    // The log keeps one close counter for each connection made, closed or not, so the number of
    // counters is the number of connections.
    std::size_t connectionsMade() const { return _log.closes.size(); }

    std::shared_ptr<extension::EventLoopAsyncService> _service = std::make_shared<extension::EventLoopAsyncService>();
    std::shared_ptr<testsupport::ManualClock> _clock = std::make_shared<testsupport::ManualClock>();
    ExchangeLog _log;
    // Comes last because it is built from the three members above it.
    std::shared_ptr<AsyncHTTPConnectionPool> _pool = std::make_shared<ScriptedPool>(_service, _clock, _log);
};

// An idle connection means Serve, whatever the other counts are. Without one, the policy serves
// below its busy limit, 4 by default and 1 for the single policy, then queues while fewer than 64
// wait, and rejects from there on. With 3 busy and none queued, the default serves and the single
// policy queues.
TEST(ConnectionPolicies, ServeUpToTheBusyLimitThenQueueSixtyFourThenReject) {
    struct Case {
        std::uint32_t idle, busy, queued;
        Method byDefault, single;
    };
    // The rows sit on both sides of each limit: 3 and 4 busy, 63 and 64 queued. The last two show
    // that a full queue does not matter while a connection is idle or may still be opened.
    const Case cases[] = {
        {0, 0, 0, Method::Serve, Method::Serve},   {0, 1, 0, Method::Serve, Method::Queue},
        {0, 3, 0, Method::Serve, Method::Queue},   {0, 4, 0, Method::Queue, Method::Queue},
        {0, 4, 63, Method::Queue, Method::Queue},  {0, 4, 64, Method::Reject, Method::Reject},
        {0, 9, 70, Method::Reject, Method::Reject}, {1, 4, 64, Method::Serve, Method::Serve},
        {0, 0, 64, Method::Serve, Method::Serve},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AsyncHTTPConnectionPool::DefaultGlobalConnectionPolicy(c.idle, c.busy, c.queued), c.byDefault)
            << c.idle << "/" << c.busy << "/" << c.queued;
        EXPECT_EQ(AsyncHTTPConnectionPool::SingleConnectionPolicy(c.idle, c.busy, c.queued), c.single)
            << c.idle << "/" << c.busy << "/" << c.queued;
    }
}

TEST_F(Pool, AHandleBindsToTheEndpointOfItsFirstRequest) {
    struct Case {
        std::string first;
        std::string second;
        bool accepted;
    };
    const Case cases[] = {
        {"https://a.example/x", "https://a.example:443/y", true},
        {"https://a.example/x", "http://a.example/y", false},
        {"http://A.Example:8080/x", "http://a.example:8080/y", true},
        // The scheme is no part of the endpoint.
        {"http://a.example:443/x", "https://a.example/y", true},
        {"http://a.example/x", "http://b.example/y", false},
        {"http://a.example/x", "http://a.example:81/y", false},
    };
    for (const Case& c : cases) {
        // The cases share one pool and one log, so each counts its exchanges from here.
        const std::size_t base = _log.exchanges.size();
        testsupport::LogCapture capture(Level::Debug);
        // A handle stays bound once used, so each case needs its own.
        auto caller = handle();
        auto first = submit(*caller, c.first);
        poll();
        // Ending the first request leaves its connection idle, ready for the second to reuse.
        answer(base);
        auto second = submit(*caller, c.second);
        if (!c.accepted) {
            // Refused on the caller's thread, before the loop runs.
            EXPECT_EQ(second->calls, 1) << c.second;
            EXPECT_EQ(second->status, 1) << c.second;
        }
        // For a refused request this turn of the loop shows that nothing was queued after all: no
        // exchange appears and the callback does not run again.
        poll();
        capture.stop();
        EXPECT_EQ(first->status, 200);
        EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                           "Pooled connection being recycled with different end-point."),
                  c.accepted ? 0u : 1u)
            << c.second;
        if (c.accepted) {
            ASSERT_EQ(_log.exchanges.size(), base + 2) << c.second;
            EXPECT_EQ(_log.exchanges[base + 1].url, c.second);
            // The same endpoint: the connection that the first released.
            EXPECT_EQ(connectionOf(base + 1), connectionOf(base)) << c.second;
            answer(base + 1);
            EXPECT_EQ(second->status, 200);
        } else {
            EXPECT_EQ(_log.exchanges.size(), base + 1) << c.second;
            EXPECT_EQ(second->calls, 1) << c.second;
        }
    }
}

// Closing affects later submissions, not earlier ones: the first request had not even started when
// the handle closed, yet it still runs and gets its answer.
TEST_F(Pool, AClosedHandleRefusesNewRequestsAndFinishesThoseItHandedOn) {
    testsupport::LogCapture capture(Level::Debug);
    auto caller = handle();
    auto accepted = submit(*caller, "http://a.example/1");
    caller->Close();
    auto refused = submit(*caller, "http://a.example/2");
    // Checked before polling, because the refusal comes from within the Submit call.
    EXPECT_EQ(refused->calls, 1);
    EXPECT_EQ(refused->status, 1);
    poll();
    ASSERT_EQ(_log.exchanges.size(), 1u);
    answer(0);
    capture.stop();
    EXPECT_EQ(accepted->calls, 1);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(refused->calls, 1);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning, "Pooled connection already closed."), 1u);
}

// Follows all 70 requests to their end: 1 to 4 start at once, 5 to 68 wait, and 69 and 70 are
// refused.
TEST_F(Pool, FourRunSixtyFourWaitInOrderAndTheRestIsRefused) {
    auto caller = handle();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 1; i <= 70; ++i) {
        outcomes.push_back(submit(*caller, "http://a.example/" + std::to_string(i)));
    }
    poll();
    ASSERT_EQ(connectionsMade(), 4u);
    ASSERT_EQ(_log.exchanges.size(), 4u);
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(outcomes[i]->calls, i >= 68 ? 1 : 0) << "request " << i + 1;
    }
    EXPECT_EQ(outcomes[68]->status, 1);
    EXPECT_EQ(outcomes[69]->status, 1);

    // Whichever connection finishes, the request that waited longest takes
    // it, and only that one.
    const std::size_t finishingOrder[] = {2, 0, 3, 1};
    std::size_t answered = 0;
    // Runs 64 rounds, one for each waiting request. In the first, exchange 2 ends and its
    // connection takes request 5, which becomes exchange 4. From the fifth round on, exchanges end
    // in the order they began.
    for (std::size_t round = 0; _log.exchanges.size() < 68; ++round) {
        const std::size_t exchange = answered < 4 ? finishingOrder[answered] : answered;
        const int released = connectionOf(exchange);
        const std::size_t before = _log.exchanges.size();
        answer(exchange);
        ++answered;
        ASSERT_EQ(_log.exchanges.size(), before + 1) << "round " << round;
        EXPECT_EQ(_log.exchanges.back().url, "http://a.example/" + std::to_string(before + 1));
        EXPECT_EQ(_log.exchanges.back().connection, released);
    }
    EXPECT_EQ(connectionsMade(), 4u);
    // The loop above stops once the last waiting request has started, which leaves exchanges 64 to
    // 67 to be ended here.
    for (std::size_t exchange = 0; exchange < 68; ++exchange) {
        if (_log.exchanges[exchange].callback) {
            answer(exchange);
        }
    }
    for (int i = 0; i < 68; ++i) {
        EXPECT_EQ(outcomes[i]->calls, 1) << "request " << i + 1;
        EXPECT_EQ(outcomes[i]->status, 200) << "request " << i + 1;
    }
    // Releasing the last connections started nothing more, so the refused requests were not kept.
    EXPECT_EQ(_log.exchanges.size(), 68u);
}

// A policy set for an endpoint beats the one set for the pool. Three requests go to each host:
// a.example falls under the pool's single connection and runs one, while b.example has its own
// policy and runs three.
TEST_F(Pool, EndpointAndPoolPoliciesReplaceTheDefault) {
    _pool->SetPoolPolicy(&AsyncHTTPConnectionPool::SingleConnectionPolicy);
    // The key is host and port, and 80 is what the http URLs below resolve to.
    _pool->SetEndpointPolicy({"b.example", 80}, &AsyncHTTPConnectionPool::DefaultGlobalConnectionPolicy);
    auto toA = handle();
    auto toB = handle();
    for (int i = 0; i < 3; ++i) {
        submit(*toA, "http://a.example/" + std::to_string(i));
        submit(*toB, "http://b.example/" + std::to_string(i));
    }
    poll();
    std::size_t onA = 0;
    std::size_t onB = 0;
    for (const auto& exchange : _log.exchanges) {
        ++(exchange.url.find("a.example") != std::string::npos ? onA : onB);
    }
    EXPECT_EQ(onA, 1u);
    EXPECT_EQ(onB, 3u);
}

// Idle time counts from the release of a connection, and staleness is checked when a later request
// is handled. Exactly 15 minutes is still allowed; one nanosecond more is not.
TEST_F(Pool, AConnectionIdleForMoreThanFifteenMinutesIsClosed) {
    testsupport::LogCapture capture(Level::Debug);
    auto caller = handle();
    submit(*caller, "http://a.example/1");
    submit(*caller, "http://a.example/2");
    poll();
    ASSERT_EQ(connectionsMade(), 2u);
    const int first = connectionOf(0);
    const int second = connectionOf(1);
    // The second connection is released one second before the first, so the two reach the limit at
    // different times.
    answer(1);
    _clock->advance(std::chrono::seconds(1));
    answer(0);

    // Exactly 15 minutes after the earlier release both stay; the one
    // released last is taken.
    _clock->advance(std::chrono::minutes(15) - std::chrono::seconds(1));
    // The second connection has now been idle for 15 minutes and the first for one second less.
    // Taking the first shows that the latest release is preferred.
    submit(*caller, "http://a.example/3");
    poll();
    EXPECT_EQ(connectionOf(2), first);
    EXPECT_EQ(_log.closes[second], 0);
    // Restarts the idle time of the first connection, which is why it survives the next step.
    answer(2);

    // Takes the second connection just past the limit, while the first has been idle for a single
    // nanosecond.
    _clock->advance(std::chrono::nanoseconds(1));
    submit(*caller, "http://a.example/4");
    poll();
    EXPECT_EQ(_log.closes[second], 1);
    EXPECT_EQ(_log.closes[first], 0);
    EXPECT_EQ(connectionOf(3), first);
    answer(3);

    // Now the connection that was in use until a moment ago goes stale too, so the pool has none
    // left and must open its third, number 2.
    _clock->advance(std::chrono::minutes(15) + std::chrono::nanoseconds(1));
    submit(*caller, "http://a.example/5");
    poll();
    EXPECT_EQ(_log.closes[first], 1);
    ASSERT_EQ(connectionsMade(), 3u);
    EXPECT_EQ(connectionOf(4), 2);
    capture.stop();
    const std::string removed = "Removed stale connection to endpoint a.example:80";
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, removed), 2u);
}

// Whether a connection is kept depends on how its exchange ended. Statuses 5 and 3 count as
// transport failures, and a lost socket rules out reuse even after a 200. A 404 is an ordinary
// answer and the connection stays.
TEST_F(Pool, AConnectionThatFailedOrLostItsSocketIsReplacedBeforeTheNextWaitingRequest) {
    struct Case {
        int status;
        bool socketGone;
        // The reason expected in the log, or null when the connection must be kept.
        const char* removal;
    };
    const Case cases[] = {
        {5, false, "of transport layer failure"},
        {3, false, "of transport layer failure"},
        {200, true, "it was closed"},
        {404, false, nullptr},
    };
    for (const Case& c : cases) {
        // An endpoint of its own per case.
        const std::string host = "status" + std::to_string(c.status) + (c.socketGone ? "-gone" : "") + ".example";
        const std::size_t base = _log.exchanges.size();
        testsupport::LogCapture capture(Level::Debug);
        auto caller = handle();
        std::vector<std::shared_ptr<Outcome>> outcomes;
        // Four requests fill the endpoint and the fifth waits, so ending one shows at once which
        // connection the waiting request gets.
        for (int i = 0; i < 5; ++i) {
            outcomes.push_back(submit(*caller, "http://" + host + "/" + std::to_string(i)));
        }
        poll();
        ASSERT_EQ(_log.exchanges.size(), base + 4);
        const int failing = connectionOf(base + 1);
        // Set before the answer, because the pool judges the connection when the exchange ends.
        _log.socketGone[failing] = c.socketGone;
        answer(base + 1, c.status);
        capture.stop();
        EXPECT_EQ(outcomes[1]->status, c.status);
        ASSERT_EQ(_log.exchanges.size(), base + 5) << host;
        if (c.removal != nullptr) {
            EXPECT_EQ(_log.closes[failing], 1) << host;
            // Connections are numbered as they are made, so the newest has the highest number.
            EXPECT_EQ(connectionOf(base + 4), static_cast<int>(connectionsMade()) - 1)
                << host << ": a new connection for the waiting request";
            EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug,
                                               "Connection for endpoint " + host + ":80 will be removed because " +
                                                   c.removal),
                      1u)
                << host;
        } else {
            EXPECT_EQ(_log.closes[failing], 0) << host;
            EXPECT_EQ(connectionOf(base + 4), failing) << host;
        }
        // Ends the case's other exchanges. The one at base + 1 has ended already, and answering it
        // again would fail.
        for (std::size_t exchange : {base, base + 2, base + 3, base + 4}) {
            answer(exchange);
        }
    }
}

// The aborting handle has one running and one waiting request, and the other handle fills the
// remaining three connections. Just the running request of the first handle may be cut off; its
// waiting one must still be served.
TEST_F(Pool, AbortEndsOnlyTheRunningRequestsOfThatHandle) {
    auto aborting = handle();
    auto other = handle();
    auto running = submit(*aborting, "http://a.example/mine");
    for (int i = 0; i < 3; ++i) {
        submit(*other, "http://a.example/other");
    }
    auto waiting = submit(*aborting, "http://a.example/mine-later");
    poll();
    ASSERT_EQ(_log.exchanges.size(), 4u);
    const int mine = connectionOf(0);

    aborting->Abort();
    // The abort and the ending it causes may need separate turns of the loop, hence two polls.
    poll();
    poll();
    for (int connection = 0; connection < 4; ++connection) {
        EXPECT_EQ(_log.aborts[connection], connection == mine ? 1 : 0) << connection;
    }
    // The aborted request ends with 5, a status that also makes the pool drop the connection.
    EXPECT_EQ(running->status, 5);
    // The waiting request started once the aborted one had ended, on a new
    // connection: the failed one is gone.
    ASSERT_EQ(_log.exchanges.size(), 5u);
    EXPECT_EQ(_log.exchanges[4].url, "http://a.example/mine-later");
    EXPECT_NE(connectionOf(4), mine);
    answer(4);
    EXPECT_EQ(waiting->status, 200);
}

// A running request does not depend on the caller keeping its handle. The released connection also
// stays with the pool, where a new handle for the same endpoint finds it.
TEST_F(Pool, AHandleDroppedWhileItsRequestRunsStillGetsItsAnswerAndLeavesTheConnection) {
    auto dropped = handle();
    auto outcome = submit(*dropped, "http://a.example/1");
    poll();
    dropped.reset();
    answer(0);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->status, 200);
    auto next = handle();
    submit(*next, "http://a.example/2");
    poll();
    ASSERT_EQ(_log.exchanges.size(), 2u);
    EXPECT_EQ(connectionOf(1), connectionOf(0));
}

// Each kind of submission must keep its kind on the way through the pool. Three requests stay
// below the limit of four, so they start at once and in order. They are never answered; the
// fixture's destructor lets them go.
TEST_F(Pool, RequestsOfEachKindReachTheConnectionAsTheyCame) {
    auto caller = handle();
    caller->Submit("http://a.example/plain", [](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) {});
    caller->SubmitRequest("http://a.example/request", caller->CreateRequest(),
                          [](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) {});
    caller->TransferFile("http://a.example/file", "", "", caller->CreateRequest(),
                         [](HTTPStatusCode, std::unique_ptr<IHTTPResponse>) {}, {}, {});
    poll();
    ASSERT_EQ(_log.exchanges.size(), 3u);
    EXPECT_EQ(_log.exchanges[0].kind, ExchangeLog::Kind::Plain);
    EXPECT_EQ(_log.exchanges[1].kind, ExchangeLog::Kind::Request);
    EXPECT_EQ(_log.exchanges[2].kind, ExchangeLog::Kind::Transfer);
}

// Of the seven requests for a.example, 0 to 3 run and 4 to 6 wait. The request for b.example is a
// fifth exchange on its own endpoint.
TEST_F(Pool, WaitingRequestsAreFailedWhenThePoolGoesAndIdleConnectionsClosed) {
    auto caller = handle();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 7; ++i) {
        outcomes.push_back(submit(*caller, "http://a.example/" + std::to_string(i)));
    }
    auto other = handle();
    auto elsewhere = submit(*other, "http://b.example/");
    poll();
    // Exchange 4 is the one for b.example. Ending it leaves an idle connection beside the four
    // busy ones.
    answer(4);
    ASSERT_EQ(_log.exchanges.size(), 5u);
    caller.reset();
    other.reset();
    // The pool outlives this line, because the callbacks of the running exchanges still hold it.
    _pool.reset();
    // The exchanges still running are lost, as when the event loop goes:
    // the last hold on the pool goes with them.
    auto lost = std::move(_log.exchanges);
    lost.clear();
    // The callbacks of running requests are dropped without being called, while the waiting ones
    // are told of the end with status 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(outcomes[i]->calls, 0) << i;
    }
    EXPECT_EQ(elsewhere->calls, 1);
    for (int i = 4; i < 7; ++i) {
        EXPECT_EQ(outcomes[i]->calls, 1) << i;
        EXPECT_EQ(outcomes[i]->status, 1) << i;
    }
    // Covers the four busy connections and the idle one: each is closed exactly once.
    for (std::size_t connection = 0; connection < connectionsMade(); ++connection) {
        EXPECT_EQ(_log.closes[connection], 1) << connection;
    }
}

// With the loop gone nothing posted would run, so the refusal has to come from within Submit. The
// final Abort has no result to check and just has to return.
TEST_F(Pool, ARequestAfterTheEventLoopEndedIsRefusedAtOnce) {
    auto caller = handle();
    _service->Terminate();
    auto refused = submit(*caller, "http://a.example/");
    EXPECT_EQ(refused->calls, 1);
    EXPECT_EQ(refused->status, 1);
    caller->Abort();
}

TEST_F(Pool, TheStateLineListsEndpointsByPortThenHost) {
    testsupport::LogCapture capture(Level::Debug);
    auto toA = handle();
    auto toB = handle();
    auto toAB = handle();
    submit(*toA, "http://a.example:8080/");
    submit(*toB, "http://b.example/");
    submit(*toAB, "http://ab.example/");
    poll();
    // Exchange 1 belongs to b.example, whose connection becomes idle. The last state line still
    // shows it as 0 / 1, from before the second request took it.
    answer(1);
    submit(*toB, "http://b.example/");
    poll();
    capture.stop();
    std::string last;
    for (const auto& message : capture.sink().messages()) {
        // The pool logs its state repeatedly, so later lines replace earlier ones and the final
        // one is compared.
        if (message.rfind("Pool (", 0) == 0) {
            last = message;
        }
    }
    const std::string expected =
        ") state: [  { 'ab.example:80' : 1 / 1 } { 'b.example:80' : 0 / 1 } { 'a.example:8080' : 1 / 1 } ]";
    // Guards the subtraction below, which would wrap around if no state line had been found.
    // Comparing the end alone leaves out the part in parentheses, which this test does not fix.
    ASSERT_GE(last.size(), expected.size());
    EXPECT_EQ(last.substr(last.size() - expected.size()), expected);
}

}  // namespace
}  // namespace network
