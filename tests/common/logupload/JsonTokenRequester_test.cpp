/*
 * Drives JsonTokenRequester against scripted HTTP exchanges, so each test decides what the server
 * says and when. A test builds a TokenRequest from command-line options, calls request(), looks at
 * the recorded exchange, then lets it answer or fail and compares the collected answers. An empty
 * answers vector means the callback has not run yet; a filled one shows both the outcome and how
 * often it ran. Where log text matters, a LogCapture surrounds the request and is stopped before
 * its messages are read.
 */
#include "common/logupload/JsonTokenRequester.h"
#include "common/params/CommandLineParams.h"
#include "support/RecordingSink.h"
#include "support/ScriptedHttpExchanges.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using common::JsonTokenRequester;
using Result = common::IJsonTokenRequester::RequestResult;
using ::testing::ElementsAre;

// The arguments of one callback, kept together so that ElementsAre compares whole calls and their
// number at once.
struct Answer {
    Result result;
    std::string url;
    std::string token;
    bool operator==(const Answer& other) const {
        return result == other.result && url == other.url && token == other.token;
    }
};

// The test library prints a failed match through this operator. The result appears as its enum
// number, and the quotes keep an empty url or token visible.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << static_cast<int>(answer.result) << " '" << answer.url << "' '" << answer.token << "'";
}

// One requester over scripted exchanges, with parameters given as options.
class TokenRequest {
public:
    // Takes the options without a program name; withProgram adds one, because the parser skips the
    // first argument and would otherwise lose the first option.
    explicit TokenRequest(std::vector<std::string> options) : _params(withProgram(std::move(options))) {}

    // Asks once; the answers so far.
    void request() {
        // The lambda keeps a pointer to this object, so a TokenRequest must stay where it is while
        // an exchange is pending. Each call appends an entry, so a callback that ran twice would
        // show as two answers.
        _requester->requestToken([this](Result result, const std::string& url, const std::string& token) {
            answers.push_back({result, url, token});
        });
    }
    // Gives the first exchange only. When none was made, at() throws and the test fails instead of
    // reading past the end; a test with several requests indexes made itself.
    testsupport::ScriptedExchange& exchange() { return *exchanges.made.at(0); }
    // Ends the requester alone: the exchanges and answers live on, so a test can still answer an
    // exchange afterwards and see whether anything arrives.
    void dropRequester() { _requester.reset(); }

    testsupport::ScriptedHttpExchanges exchanges;
    std::vector<Answer> answers;

private:
    // Works on its own copy, so the options in a case table stay as written: {"-DeviceToken", "t"}
    // becomes {"program", "-DeviceToken", "t"}.
    static std::vector<std::string> withProgram(std::vector<std::string> options) {
        options.insert(options.begin(), "program");
        return options;
    }

    common::CommandLineParams _params;
    // Must stay the last member. Members are built in the order of declaration and destroyed in
    // reverse, so exchanges and _params exist before this initializer uses them and outlive the
    // requester.
    std::unique_ptr<JsonTokenRequester> _requester = std::make_unique<JsonTokenRequester>(
        exchanges, _params, common::ILogger::create("JsonTokenRequester"));
};

const std::string kMonitoringToken = "mon1tor.TOKEN_=-x";
const std::string kDeviceToken = "dev1ce-token";

// The first case offers both tokens, and only the monitoring token goes into the body while
// DeviceToken is sent empty; the second shows the device token used when it is the only one.
// Without a SessionType option the path still says Unattended, but the body carries an empty
// SessionType.
TEST(JsonTokenRequester, RequestIsAGetCarryingTheTokensToTheEndpointAndNoTokenIsLogged) {
    const struct {
        std::vector<std::string> options;
        const char* url;
        const char* body;
    } cases[] = {
        {{"-BaseUrl", "https://backend.example", "-SessionType", "Unattended", "-MonitoringToken", kMonitoringToken,
          "-DeviceToken", kDeviceToken},
         "https://backend.example/Unattended/api/RequestMiddenToken",
         R"({"SessionType":"Unattended","DeviceToken":"","MonitoringToken":"mon1tor.TOKEN_=-x"})"},
        // One "/" between the address and the path, whether or not it ends in one.
        {{"-BaseUrl", "https://backend.example/", "-DeviceToken", kDeviceToken},
         "https://backend.example/Unattended/api/RequestMiddenToken",
         R"({"SessionType":"","DeviceToken":"dev1ce-token","MonitoringToken":""})"},
    };
    for (const auto& c : cases) {
        // The search for secrets further down sees only what was captured, hence the Trace level
        // here instead of the default.
        testsupport::LogCapture capture(common::ILogger::Level::Trace);
        TokenRequest request(c.options);
        request.request();
        // An ASSERT, because the checks that follow all read the first exchange and mean nothing
        // without it.
        ASSERT_EQ(request.exchanges.made.size(), 1u);
        EXPECT_EQ(request.exchange().url, c.url);
        EXPECT_EQ(request.exchange().contentType, "application/json");
        EXPECT_EQ(request.exchange().body, c.body);
        EXPECT_TRUE(request.exchange().executed);
        // Sending alone must not call back; the answer comes only once the exchange delivers one.
        EXPECT_TRUE(request.answers.empty());
        request.exchange().answer(R"({"MonitoringUrl":"https://midden.example","MonitoringToken":"new-token.1"})");
        EXPECT_THAT(request.answers, ElementsAre(Answer{Result::Success, "https://midden.example", "new-token.1"}));
        EXPECT_TRUE(request.exchange().released);
        capture.stop();
        // Proves that the capture did receive messages; with an empty list the loop below would
        // pass without checking anything.
        EXPECT_THAT(capture.sink().messages(), ::testing::Contains("Requesting token"));
        for (const auto& message : capture.sink().messages()) {
            // The token from the response is looked for as well as the two from the options, since
            // it passes through the requester too.
            for (const std::string& secret : {kMonitoringToken, kDeviceToken, std::string("new-token.1")}) {
                EXPECT_EQ(message.find(secret), std::string::npos) << message;
            }
        }
    }
}

// What is refused before anything is sent, and what the log says of it.
TEST(JsonTokenRequester, UnusableAddressOrTokenIsRefusedBeforeAnythingIsSent) {
    // Sits exactly on the size limit: 1000 characters are sent, while the row with longest + "a",
    // 1001 characters, is refused for its size.
    const std::string longest(1000, 'a');
    // A port, a path, a query or a second trailing slash makes the base address unusable, and so
    // does the ftp scheme. http and wss addresses get past that check and are refused by a
    // separate one with its own message, so the log tells the two reasons apart.
    const struct {
        std::vector<std::string> options;
        // Compared only in rows that expect a refusal; for a request that is sent, the exchange
        // stays unanswered and there is no result yet.
        Result result;
        const char* logged;  // nullptr: the request is sent
    } cases[] = {
        {{"-DeviceToken", "t"}, Result::Failure, "backend Url missing for requesting Monitoring Url and Token"},
        {{"-BaseUrl", "https://backend.example:8443", "-DeviceToken", "t"}, Result::Failure,
         "backend Url (https://backend.example:8443) has invalid characters while requesting Monitoring Url and Token"},
        {{"-BaseUrl", "https://backend.example/api", "-DeviceToken", "t"}, Result::Failure, "has invalid characters"},
        {{"-BaseUrl", "https://backend.example/?a=1", "-DeviceToken", "t"}, Result::Failure, "has invalid characters"},
        {{"-BaseUrl", "https://backend.example//", "-DeviceToken", "t"}, Result::Failure, "has invalid characters"},
        {{"-BaseUrl", "ftp://backend.example", "-DeviceToken", "t"}, Result::Failure, "has invalid characters"},
        // The token never goes in the clear, nor to a web-socket address.
        {{"-BaseUrl", "http://backend.example", "-DeviceToken", "t"}, Result::Failure,
         "backend Url (http://backend.example) is not an https address; the token is not sent while requesting "
         "Monitoring Url and Token"},
        {{"-BaseUrl", "wss://backend.example", "-DeviceToken", "t"}, Result::Failure, "is not an https address"},
        {{"-BaseUrl", "https://backend.example"}, Result::NoToken,
         "Cannot request Monitoring Url and Token as no token is available for authentication!"},
        {{"-BaseUrl", "https://backend.example", "-DeviceToken", longest + "a"}, Result::Failure,
         "Token used for auth has invalid size while requesting Monitoring Url and Token"},
        {{"-BaseUrl", "https://backend.example", "-MonitoringToken", "a+b"}, Result::Failure,
         "Token used for auth has invalid characters while requesting Monitoring Url and Token"},
        {{"-BaseUrl", "https://backend.example", "-DeviceToken", "a/b"}, Result::Failure, "has invalid characters"},
        {{"-BaseUrl", "https://backend.example", "-DeviceToken", longest}, Result::Success, nullptr},
        {{"-BaseUrl", "https://back_end-1.example", "-DeviceToken", "t"}, Result::Success, nullptr},
    };
    for (const auto& c : cases) {
        const std::string name = ::testing::PrintToString(c.options);
        testsupport::LogCapture capture;
        TokenRequest request(c.options);
        request.request();
        capture.stop();
        if (c.logged == nullptr) {
            EXPECT_EQ(request.exchanges.made.size(), 1u) << name;
            EXPECT_TRUE(request.answers.empty()) << name;
            continue;
        }
        EXPECT_TRUE(request.exchanges.made.empty()) << name;
        // The refusal is already there when request() returns, exactly once and with both strings
        // empty.
        EXPECT_THAT(request.answers, ElementsAre(Answer{c.result, "", ""})) << name;
        EXPECT_THAT(capture.sink().messages(), ::testing::Contains(::testing::HasSubstr(c.logged))) << name;
    }
}

// Whatever the response, the requester calls back once and lets go of the exchange. A failure
// hands over neither string, even if one of the two was valid in itself.
TEST(JsonTokenRequester, OnlyAReadableAnswerWithAnHttpsAddressAndAValidTokenIsASuccess) {
    // An address of any length is checked without running out of stack.
    const std::string longHost(100000, 'a');
    // The response is a std::string because two rows are joined at run time around longHost.
    // Absent members still make a success with empty strings, but a member of the wrong type, such
    // as the number 7, does not. Unlike the base address of the request, the returned one may
    // carry a port: 1 and 8443 pass, 0 and 65536 fail, and a port followed by a path fails too.
    const struct {
        std::string response;
        Answer expected;
    } cases[] = {
        {R"({"MonitoringUrl":"https://midden.example/","MonitoringToken":"abc=","Other":1})",
         {Result::Success, "https://midden.example/", "abc="}},
        {"{}", {Result::Success, "", ""}},
        {"not json", {Result::Failure, "", ""}},
        {"[]", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":7,"MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        // Where the next uploads would carry the token.
        {R"({"MonitoringUrl":"http://midden.example","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://midden.example:1/x","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://midden.example","MonitoringToken":"a b"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://)" + longHost + R"(/","MonitoringToken":"abc"})",
         {Result::Success, "https://" + longHost + "/", "abc"}},
        {R"({"MonitoringUrl":"https://)" + longHost + R"(:1","MonitoringToken":"abc"})",
         {Result::Success, "https://" + longHost + ":1", "abc"}},
        // A port, but only one there can be.
        {R"({"MonitoringUrl":"https://m.example:8443/","MonitoringToken":"abc"})",
         {Result::Success, "https://m.example:8443/", "abc"}},
        {R"({"MonitoringUrl":"https://m.example:0","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://m.example:65536","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://m.example:","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://:443","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://m.example:443:1","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"http://m.example:443","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https:///","MonitoringToken":"abc"})", {Result::Failure, "", ""}},
        {R"({"MonitoringUrl":"https://m.example","MonitoringToken":""})", {Result::Success, "https://m.example", ""}},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        // The same valid options in every round, so that only the response can decide the outcome.
        TokenRequest request({"-BaseUrl", "https://backend.example", "-DeviceToken", "t"});
        request.request();
        request.exchange().answer(c.response);
        EXPECT_THAT(request.answers, ElementsAre(c.expected)) << c.response;
        EXPECT_TRUE(request.exchange().released) << c.response;
    }
}

// The callback carries nothing but the result; the name of the error is found in the log alone.
// The pair of true and ContentAccessDenied is reported as AccessDenied, the other pair as a plain
// Failure.
TEST(JsonTokenRequester, FailedExchangeIsAnsweredOnceByItsError) {
    const struct {
        common::IHttpExchange::Error error;
        Result result;
    } cases[] = {
        {{true, "ContentAccessDenied"}, Result::AccessDenied},
        {{false, "SslHandshakeFailedError"}, Result::Failure},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        TokenRequest request({"-BaseUrl", "https://backend.example", "-DeviceToken", "t"});
        request.request();
        request.exchange().fail(c.error);
        capture.stop();
        EXPECT_THAT(request.answers, ElementsAre(Answer{c.result, "", ""})) << c.error.name;
        EXPECT_TRUE(request.exchange().released);
        EXPECT_THAT(capture.sink().messages(),
                    ::testing::Contains("Requesting url and token for Monitoring failed, with the following error: " +
                                        c.error.name));
    }
}

// The number of answers goes from 0 to 1 with the second exchange and stays at 1 for good: once
// the requester is gone, the first exchange has been released and its late answer reaches nobody.
TEST(JsonTokenRequester, RequestsRunSideBySideAndEndUnansweredWithTheRequester) {
    TokenRequest request({"-BaseUrl", "https://backend.example", "-DeviceToken", "t"});
    request.request();
    request.request();
    ASSERT_EQ(request.exchanges.made.size(), 2u);
    // The later exchange answers first, which shows that a request does not wait for the one
    // before it.
    request.exchanges.made[1]->answer("{}");
    EXPECT_EQ(request.answers.size(), 1u);
    request.dropRequester();
    EXPECT_TRUE(request.exchanges.made[0]->released);
    // The script still holds the exchange after its release, so a late answer can be played
    // without touching a destroyed object.
    request.exchanges.made[0]->answer("{}");
    EXPECT_EQ(request.answers.size(), 1u);
}

}  // namespace
