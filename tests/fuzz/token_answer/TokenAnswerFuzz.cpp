// The backend's answer to the log-collection token request. An answer taken
// gives an address the crash upload then reads as an https address of a
// host, and a token that passes the token check; any other answer is a
// failure, and every request is answered once.
#include "common/logupload/JsonTokenRequester.h"
#include "common/params/CommandLineParams.h"
#include "crashpad/handler/UploadUrl.h"
#include "support/ScriptedHttpExchanges.h"

#include "fuzz/support/FuzzInput.h"

namespace {

using Result = common::IJsonTokenRequester::RequestResult;

struct Answer {
    int count = 0;
    Result result = Result::Failure;
    std::string url;
    std::string token;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static common::CommandLineParams params(
        {"program", "-BaseUrl", "https://backend.example/", "-MonitoringToken", "mon1tor.TOKEN_=-x"});
    testsupport::ScriptedHttpExchanges exchanges;
    common::JsonTokenRequester requester(exchanges, params, common::ILogger::create("JsonTokenRequester"));
    Answer answer;
    requester.requestToken([&answer](Result result, const std::string& url, const std::string& token) {
        ++answer.count;
        answer.result = result;
        answer.url = url;
        answer.token = token;
    });
    fuzzsupport::require(exchanges.made.size() == 1, "the request is sent");
    exchanges.made.front()->answer(fuzzsupport::text(data, size));
    fuzzsupport::require(answer.count == 1, "a request is answered once");
    if (answer.result != Result::Success) {
        fuzzsupport::require(answer.url.empty() && answer.token.empty(), "a failure hands on nothing");
        return 0;
    }
    if (!answer.url.empty()) {
        const auto url = crashpad::handler::parseUploadUrl(answer.url);
        fuzzsupport::require(url && url->tls, "an address taken is an https address");
    }
    if (!answer.token.empty()) {
        fuzzsupport::require(requester.validateToken(answer.token), "a token taken passes the token check");
    }
    return 0;
}
