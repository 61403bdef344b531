// The log upload's token request through the Qt platform adapter's queries to
// an HTTPS peer with a certificate of the test CA. The base address may name
// no port, so the peer listens on 443 of 10.9.0.1 in a network namespace of
// the test's own, where the adapter runs too.
#include "common/credentialstorage/ICredentialStorage.h"
#include "common/handler/RoleServices.h"
#include "common/logupload/JsonTokenRequester.h"
#include "common/params/JsonFileParams.h"
#include "qtplatform/QtCorePlatform.h"

#include "support/NetworkNamespace.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/StreamPeer.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace common {
namespace {

using Result = IJsonTokenRequester::RequestResult;

const std::string kDeviceToken = "dev1ce-token";
const std::string kFreshToken = "fresh-token.2";
// The plus sign is what makes this token unacceptable; the fresh token shows that a dash and a dot
// are allowed.
const std::string kBadToken = "bad+token";

// Builds one scripted step for the peer. The length is counted from the body, so an empty body
// gives "Content-Length: 0", and "Connection: close" tells the client not to reuse the connection,
// as the script closes it after each answer.
std::string answer(const std::string& status, const std::string& body) {
    return "text:HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(TokenRequest, OnlyAValidAnswerOfTheBackendIsReportedAndNoTokenIsLogged) {
    // Captures from the lowest level up, since the search for tokens at the end is only worth as
    // much as the lines it sees.
    testsupport::LogCapture capture(ILogger::Level::Trace);
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings(folder);
    const testsupport::NetworkNamespace network;
    // The loopback device of a new network namespace starts out down.
    network.ip({"link", "set", "lo", "up"});
    // From here on this thread is inside the namespace. The peer and the platform are created
    // after it, so that the threads they start inherit it.
    const testsupport::ScopedThreadNamespace inside(network.path());
    // The base address names an IP address and no host name, so the certificate has to carry that
    // address for the TLS check to pass.
    const auto backend = settings.maker.issue(
        "backend", testsupport::CertificateSpec::server("10.9.0.1", {}, {"10.9.0.1"}), settings.ca);

    // The order matters: the success comes first, so the rounds after it authenticate with the
    // token it delivered and show that a failed answer leaves the stored values alone.
    const struct {
        std::string answer;
        Result result;
    } cases[] = {
        {answer("200 OK", R"({"MonitoringUrl":"https://midden.example","MonitoringToken":")" + kFreshToken + "\"}"),
         Result::Success},
        // The next uploads would carry the token in the clear, or a token that
        // is not one.
        {answer("200 OK", R"({"MonitoringUrl":"http://midden.example","MonitoringToken":"other-token"})"),
         Result::Failure},
        {answer("200 OK", R"({"MonitoringUrl":"https://elsewhere.example","MonitoringToken":")" + kBadToken + "\"}"),
         Result::Failure},
        {answer("403 Forbidden", ""), Result::AccessDenied},
    };
    std::vector<std::string> steps;
    for (const auto& c : cases) {
        steps.insert(steps.end(), {"request", c.answer, "close", "next"});
    }
    // "next" makes the peer wait for another connection, and none follows the last case. Four
    // cases thus give 15 steps.
    steps.pop_back();
    testsupport::StreamPeer peer(steps, testsupport::StreamPeer::Tls{backend.certificate, backend.key}, "10.9.0.1",
                                 testsupport::StreamPeer::Serving::OneAtATime, 443);

    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto credentials = credentialstorage::ICredentialStorage::create();
    auto platform = createQtCorePlatform(scheduler, *credentials, "handler_tests", "en");
    JsonFileParams params(folder.file("params.json"), false);
    params.setValue("BaseUrl", "https://10.9.0.1");
    params.setValue("SessionType", "Unattended");
    params.setValue("DeviceToken", kDeviceToken);
    auto exchanges = handler::createHttpExchangeFactory(platform.get());
    ASSERT_NE(exchanges, nullptr);
    auto requester = std::make_unique<JsonTokenRequester>(*exchanges, params, ILogger::create("JsonTokenRequester"));

    // Authenticated by the device token until the backend hands out a
    // monitoring token, by that one afterwards.
    const std::string firstBody = R"({"SessionType":"Unattended","DeviceToken":")" + kDeviceToken +
                                  R"(","MonitoringToken":""})";
    // Once there is a monitoring token the device token is sent as an empty string; the field
    // itself stays.
    const std::string laterBody =
        R"({"SessionType":"Unattended","DeviceToken":"","MonitoringToken":")" + kFreshToken + "\"}";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A list and not a single value, so that a callback which came twice would fail the
        // comparison.
        std::vector<Result> results;
        requester->requestToken([&](Result result, const std::string& url, const std::string& token) {
            results.push_back(result);
            // What the upload does with an answer.
            if (result == Result::Success) {
                params.setValue("MonitoringUrl", url);
                params.setValue("MonitoringToken", token);
            }
        });
        // The answer arrives over a real socket, so ticks are repeated until it is there. Leaving
        // the test on a timeout also keeps readRequest from being tried for a request that may not
        // have come.
        ASSERT_TRUE(testsupport::tickUntil(*scheduler, [&] { return !results.empty(); }));
        const auto request = peer.readRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->line, "GET /Unattended/api/RequestMiddenToken HTTP/1.1");
        EXPECT_EQ(request->header("Content-Type"), "application/json");
        EXPECT_EQ(request->body, i == 0 ? firstBody : laterBody);
        EXPECT_EQ(results, std::vector<Result>{cases[i].result});
        // In the later rounds these are still the values of round 0: neither the plain http
        // address nor the refused token has replaced them.
        EXPECT_EQ(params.getValue("MonitoringUrl", ""), "https://midden.example");
        EXPECT_EQ(params.getValue("MonitoringToken", ""), kFreshToken);
    }
    // Taken down in reverse order of creation, because the requester was given a reference to the
    // factory and the factory a pointer to the platform. The capture is still running, so what
    // they log on the way out is searched too.
    requester.reset();
    exchanges.reset();
    platform.reset();

    capture.stop();
    const auto messages = capture.sink().messages();
    // The refused request has to leave its error line, which also shows that the capture did
    // record the requester.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Requesting url and token for Monitoring failed, with the following error: "
                        "ContentAccessDenied"),
              messages.end());
    for (const std::string& message : messages) {
        // The two tokens that were turned down count as secrets as well: a failure must not quote
        // the answer it rejects.
        for (const std::string& secret : {kDeviceToken, kFreshToken, kBadToken, std::string("other-token")}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace common
