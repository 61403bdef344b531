/*
 * Drives DirectFoundationLogSender through uploads, refusals, back-off and token renewal without
 * network or real time. The poster and the token requester only store the callbacks they are
 * given, so a test decides when and how each is answered, and a virtual scheduler moves the clock.
 * A typical test sends a log, answers the post with a status, advances the time and then looks at
 * the posts, the token requests, the pending count and the captured log. The fixture owns the
 * shared vectors; the fakes, owned by the sender, refer to them.
 */
#include "common/logupload/DirectFoundationLogSender.h"

#include "common/logging/Logger.h"
#include "support/MemoryParams.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using common::DirectFoundationLogSender;
using Level = common::ILogger::Level;
using Result = common::IJsonTokenRequester::RequestResult;

struct Post {
    std::string url;
    std::string contentType;
    std::string body;
    // Kept unanswered, so the upload stays in flight until a test calls it with a status.
    common::IHttpPoster::Completion completion;
};

// Keeps every post for the test to answer.
class RecordingPoster final : public common::IHttpPoster {
public:
    // Both are held by reference: the sender owns the poster, so the test reads the posts through
    // its own vector and can switch the network off after the sender is built.
    explicit RecordingPoster(std::vector<Post>& posts, const bool& networkGone)
        : _posts(posts), _networkGone(networkGone) {}
    bool post(const std::string& url, const std::string& contentType, const std::string& body,
              Completion completion) override {
        if (_networkGone) {
            // The completion is dropped without being called; the false result is the only sign
            // the sender gets.
            return false;
        }
        _posts.push_back({url, contentType, body, std::move(completion)});
        return true;
    }

private:
    std::vector<Post>& _posts;
    const bool& _networkGone;
};

class WaitingTokenRequester final : public common::IJsonTokenRequester {
public:
    explicit WaitingTokenRequester(std::vector<Callback>& requests) : _requests(requests) {}
    // Keeps the callback unanswered, which lets a test look at the sender while a token request is
    // still running.
    void requestToken(Callback callback) override { _requests.push_back(std::move(callback)); }

private:
    std::vector<Callback>& _requests;
};

// Two distinct values, so a body or a log line shows which token it holds.
const std::string kOldToken = "old-T0KEN.value";
const std::string kNewToken = "new-T0KEN.value";

class DirectLogSenderTest : public testing::Test {
protected:
    explicit DirectLogSenderTest(const std::string& monitoringUrl = "https://logs.example")
        : _params({{"MonitoringUrl", monitoringUrl},
                   {"MonitoringToken", kOldToken},
                   {"HostId", "host-1"},
                   {"InstallationId", "install-1"},
                   {"DeviceId", "device-1"},
                   {"SessionType", "Attended"},
                   {"SessionId", "session-1"},
                   {"CompanyId", "company-1"}}),
          _sender(std::make_unique<RecordingPoster>(_posts, _networkGone), _params,
                  _scheduler->getTaskQueue("DirectFoundationLogSender"),
                  std::make_unique<WaitingTokenRequester>(_tokenRequests)) {}

    // Answers the oldest unanswered post.
    void answer(std::int32_t status) {
        // A fatal assertion leaves just this helper, not the test that called it; here it prevents
        // an access past the end.
        ASSERT_LT(_answered, _posts.size());
        // The completion is copied and the index moved on before the call, because a completion
        // that posts again would grow _posts and could invalidate a reference into it.
        auto completion = _posts[_answered++].completion;
        completion(status);
    }
    // Posts in flight. Uploads held back by the sender are counted by pendingCount instead.
    std::size_t unanswered() const { return _posts.size() - _answered; }
    // The scheduler runs one due task per tick: enough ticks for a few.
    void tick() { _scheduler->advance(std::chrono::milliseconds(100)); }

    // The log so far, every message joined.
    std::string logText() {
        std::string text;
        for (const auto& message : _log.sink().messages()) {
            text += message + "\n";
        }
        return text;
    }

    // Members are built in this order and destroyed in reverse. The log capture comes first and
    // the sender last, so the sender finds its parameters, scheduler and vectors ready and goes
    // before them.
    testsupport::LogCapture _log{Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> _scheduler = testsupport::VirtualTimeScheduler::create();
    testsupport::MemoryParams _params;
    std::vector<Post> _posts;
    std::size_t _answered = 0;
    bool _networkGone = false;
    std::vector<common::IJsonTokenRequester::Callback> _tokenRequests;
    DirectFoundationLogSender _sender;
};

TEST_F(DirectLogSenderTest, PostsOneFatalEventWithTheTokenAndTheSendersIdentity) {
    testsupport::ScopedLogClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1622556187045)));
    // Changed after the sender was built. The expected body has session-2 in both places, so the
    // value must be read when sending and not kept from construction.
    _params.values["SessionId"] = "session-2";
    _sender.sendLog(R"(upload of {"sensitive":"s3cret"} failed)");

    ASSERT_EQ(_posts.size(), 1u);
    EXPECT_EQ(_posts[0].url, "https://logs.example/api/sendEvents");
    EXPECT_EQ(_posts[0].contentType, "application/json");
    EXPECT_EQ(_posts[0].body,
              R"({"MonitoringToken":"old-T0KEN.value","Records":{"installationId":"install-1","component":"Attended",)"
              R"("computerId":"host-1","sessionId":"session-2","deviceId":"device-1","events":[{)"
              R"("time":"2021-06-01T14:03:07.045Z","processId":"0","threadId":")" +
                  common::Logger::callingThreadId() +
                  R"(","level":"Fatal","app":"Service","facility":"FoundationLog","message":"upload of *** failed",)"
                  R"("sessionId":"session-2"}],"platform":"mac","companyId":"company-1"}})");
    answer(202);
    // Half an hour of virtual time, far beyond the first back-off, shows that an accepted upload
    // is not sent again.
    _scheduler->advance(std::chrono::minutes(30));
    EXPECT_EQ(_posts.size(), 1u);
    EXPECT_EQ(_sender.pendingCount(), 0u);
}

TEST_F(DirectLogSenderTest, RefusedUploadIsResentWithABackOffThatDoublesAndRestartsAfterSuccess) {
    _sender.sendLog("first");
    const std::string body = _posts[0].body;
    answer(500);
    // A refused upload becomes pending again. The missing token request below shows that a 500,
    // unlike a 403, does not renew the token.
    EXPECT_EQ(_sender.pendingCount(), 1u);
    EXPECT_TRUE(_tokenRequests.empty());
    EXPECT_TRUE(_log.sink().waitForMessage("Event sending request has been denied with the following status code: 500"));

    // 5 s, then 10 s (a failure of the HTTP client counts as a refusal).
    _scheduler->advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(_posts.size(), 1u);
    // The two steps bracket the delay: nothing at 4.9 s, the resend by 5.1 s. The next refusal
    // comes at 5.1 s, so its 10 s end at 15.1 s, between the checks at 15.0 s and 15.2 s.
    _scheduler->advance(std::chrono::milliseconds(200));
    ASSERT_EQ(_posts.size(), 2u);
    EXPECT_EQ(_posts[1].body, body);
    // An upload leaves the pending ones as soon as it is posted again, before its answer is known.
    EXPECT_EQ(_sender.pendingCount(), 0u);
    answer(5);
    _scheduler->advance(std::chrono::milliseconds(9900));
    EXPECT_EQ(_posts.size(), 2u);
    _scheduler->advance(std::chrono::milliseconds(200));
    ASSERT_EQ(_posts.size(), 3u);
    answer(202);

    // Accepted: the next refusal starts again at 5 s.
    _sender.sendLog("second");
    answer(503);
    _scheduler->advance(std::chrono::milliseconds(5100));
    // Three posts of "first", one of "second" and its resend make five. Had the back-off gone on
    // doubling, the resend would not be due yet.
    EXPECT_EQ(_posts.size(), 5u);
}

TEST_F(DirectLogSenderTest, Refused403RenewsTheTokenThenResendsEveryPendingUploadInOrder) {
    _sender.sendLog("one");
    _sender.sendLog("two");
    // Leaves "one" waiting for its back-off, so the renewal started by the 403 for "two" has to
    // pick up an upload that was refused for another reason.
    answer(500);
    answer(403);
    EXPECT_TRUE(_log.sink().waitForMessage("Requesting new URL and token"));
    tick();
    ASSERT_EQ(_tokenRequests.size(), 1u);
    // While the request runs, uploads wait and a refusal asks for nothing more.
    _sender.sendLog("three");
    EXPECT_EQ(unanswered(), 0u);
    _sender.sendLog("four");
    // Two refused uploads and two that were never posted.
    EXPECT_EQ(_sender.pendingCount(), 4u);
    _tokenRequests[0](Result::Success, "https://new-logs.example", kNewToken);
    tick();

    EXPECT_EQ(_params.values["MonitoringUrl"], "https://new-logs.example");
    EXPECT_EQ(_params.values["MonitoringToken"], kNewToken);
    // The renewal itself releases the uploads: a tick of 100 ms is far too short for the 5 s
    // back-off.
    ASSERT_EQ(unanswered(), 4u);
    const std::vector<std::string> order = {"one", "two", "three", "four"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Two posts were answered above, so _answered is 2 and the loop reads posts 2 to 5.
        const Post& post = _posts[_answered + i];
        EXPECT_EQ(post.url, "https://new-logs.example/api/sendEvents");
        EXPECT_NE(post.body.find("\"message\":\"" + order[i] + "\""), std::string::npos) << post.body;
        // rfind with position 0 can match only at the start, so the result 0 means that the body
        // begins with the new token. The uploads refused earlier must therefore not be resent with
        // the token they first carried.
        EXPECT_EQ(post.body.rfind(R"({"MonitoringToken":")" + kNewToken + "\"", 0), 0u) << post.body;
    }
    EXPECT_EQ(_sender.pendingCount(), 0u);
    for (int i = 0; i < 4; ++i) {
        answer(202);
    }
    EXPECT_EQ(_tokenRequests.size(), 1u);
    _log.stop();
    // The capture ran through the refusals and the renewal, so neither token may have been logged
    // on the way.
    EXPECT_EQ(logText().find(kOldToken), std::string::npos);
    EXPECT_EQ(logText().find(kNewToken), std::string::npos);
}

TEST_F(DirectLogSenderTest, FailedTokenRequestChangesNothingAndTheUploadIsTriedAgainLater) {
    _sender.sendLog("text");
    answer(403);
    tick();
    ASSERT_EQ(_tokenRequests.size(), 1u);
    // A failed request must leave the stored address and token as they are and keep the upload
    // pending.
    _tokenRequests[0](Result::Failure, "", "");
    EXPECT_TRUE(_log.sink().waitForMessage("Failed to obtain new Midden token"));
    EXPECT_EQ(_params.values["MonitoringUrl"], "https://logs.example");
    EXPECT_EQ(_params.values["MonitoringToken"], kOldToken);
    EXPECT_EQ(_sender.pendingCount(), 1u);
    // After the back-off the upload goes again; another 403 asks again.
    _scheduler->advance(std::chrono::milliseconds(5100));
    ASSERT_EQ(unanswered(), 1u);
    EXPECT_EQ(_posts.back().url, "https://logs.example/api/sendEvents");
    answer(403);
    tick();
    // The first failure does not block later renewals: once the upload is refused again, a second
    // request is made.
    EXPECT_EQ(_tokenRequests.size(), 2u);
}

TEST_F(DirectLogSenderTest, PendingUploadsAreBoundedTheOldestDroppedFirst) {
    const std::size_t limit = DirectFoundationLogSender::kMaxPendingRequests;
    for (std::size_t i = 0; i < limit + 3; ++i) {
        _sender.sendLog("text " + std::to_string(i));
        // No virtual time passes in this loop, so no back-off ends and the refused uploads pile
        // up. The three beyond the limit push out texts 0, 1 and 2, which makes "text 3" the
        // oldest one left.
        answer(500);
    }
    EXPECT_EQ(_sender.pendingCount(), limit);
    EXPECT_TRUE(_log.sink().waitForMessage("the oldest is dropped"));
    // The scheduler runs one due task per tick, so the wait is the 5 s back-off plus 10 ms for
    // each upload, with ten more to spare.
    _scheduler->advance(std::chrono::milliseconds(5000 + 10 * (limit + 10)));
    ASSERT_EQ(unanswered(), limit);
    EXPECT_NE(_posts[_answered].body.find("\"message\":\"text 3\""), std::string::npos);
}

TEST_F(DirectLogSenderTest, UploadIsDroppedWhenTheNetworkLayerHasGone) {
    _networkGone = true;
    _sender.sendLog("text");
    // Nothing stays pending, unlike after a refusal, and the half hour below shows that no later
    // attempt follows.
    EXPECT_EQ(_sender.pendingCount(), 0u);
    EXPECT_TRUE(_log.sink().waitForMessage("Failed to lock environment while trying to send events."));
    _scheduler->advance(std::chrono::minutes(30));
    EXPECT_TRUE(_posts.empty());
}

TEST_F(DirectLogSenderTest, AnswersAfterTheSenderHasGoneAreIgnored) {
    // A sender of its own, since the fixture's one lives until the test ends. The stored
    // completion outlives it in _posts.
    auto sender = std::make_unique<DirectFoundationLogSender>(
        std::make_unique<RecordingPoster>(_posts, _networkGone), _params,
        _scheduler->getTaskQueue("DirectFoundationLogSender"), std::make_unique<WaitingTokenRequester>(_tokenRequests));
    sender->sendLog("text");
    sender.reset();
    // A living sender would answer a 403 with a token request, so an empty request list shows that
    // the late completion did nothing. The minute that follows gives queued tasks time to run.
    answer(403);
    _scheduler->advance(std::chrono::minutes(1));
    EXPECT_TRUE(_tokenRequests.empty());
}

class WithoutMonitoringUrl : public DirectLogSenderTest {
protected:
    // The address has to be passed to the base constructor, because the sender is already built by
    // the time a test body could change it.
    WithoutMonitoringUrl() : DirectLogSenderTest("") {}
};

TEST_F(WithoutMonitoringUrl, UploadsWaitAndTheBackOffAsksForAnAddress) {
    _sender.sendLog("one");
    _sender.sendLog("two");
    EXPECT_TRUE(_posts.empty());
    EXPECT_EQ(_sender.pendingCount(), 2u);
    EXPECT_TRUE(_log.sink().waitForMessage("MonitoringUrl is empty"));
    // Without an address the request waits for the back-off instead of being made at once, so two
    // uploads in a row do not cause two requests.
    EXPECT_TRUE(_tokenRequests.empty());

    _scheduler->advance(std::chrono::milliseconds(5100));
    ASSERT_EQ(_tokenRequests.size(), 1u);
    _tokenRequests[0](Result::Success, "https://logs.example", kNewToken);
    tick();
    // Both waiting uploads go out after the one renewal, in the order they were logged.
    ASSERT_EQ(_posts.size(), 2u);
    EXPECT_NE(_posts[0].body.find("\"message\":\"one\""), std::string::npos);
    EXPECT_EQ(_posts[1].url, "https://logs.example/api/sendEvents");
}

}  // namespace
