/*
 * Fetches a new monitoring address and token with one HTTP exchange per request. requestToken
 * checks the base address first, then picks and checks the token, and reports a failure at once if
 * either is unusable. Otherwise it parks the exchange in _running under a fresh id and starts it.
 * The exchange's handlers lead to the callback: the error handler reports a failed exchange, while
 * the finished handler passes a successful one to onAnswer, which checks the content. The finished
 * handler also removes the entry from _running, which is what keeps the exchange alive until then.
 */
#include "common/logupload/JsonTokenRequester.h"

#include "common/logupload/MonitoringAnswer.h"
#include "common/params/IParams.h"
#include "common/util/Json.h"
#include "persistence/Json.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <utility>

namespace common {

namespace {

// Shared by every requester of the process.
std::int32_t nextQueryId() {
    // fetch_add returns the value before the addition, so the first id is 0.
    static std::atomic<std::int32_t> counter{0};
    return counter.fetch_add(1);
}

}  // namespace

JsonTokenRequester::JsonTokenRequester(IHttpExchangeFactory& exchanges, IParams& params,
                                       std::unique_ptr<ILogger> logger)
    : _exchanges(exchanges), _params(params), _logger(std::move(logger)) {}

// Destroying _running releases the exchanges, after which none of their handlers, which hold a
// bare this, is called.
JsonTokenRequester::~JsonTokenRequester() = default;

std::string JsonTokenRequester::tokenUrl(const std::string& baseUrl) {
    const bool endsWithSlash = !baseUrl.empty() && baseUrl.back() == '/';
    return baseUrl + (endsWithSlash ? "" : "/") + kTokenPath;
}

bool JsonTokenRequester::validateToken(const std::string& token) const {
    switch (tokenProblem(token)) {
        // An empty token is reported as Characters, not Size; requestToken sorts that case out
        // earlier as NoToken.
        case TokenProblem::Size:
            _logger->error("Token used for auth has invalid size while requesting Monitoring Url and Token");
            return false;
        case TokenProblem::Characters:
            _logger->error("Token used for auth has invalid characters while requesting Monitoring Url and Token");
            return false;
        case TokenProblem::None:
            break;
    }
    return true;
}

bool JsonTokenRequester::acceptBaseUrl(const std::string& baseUrl) const {
    if (baseUrl.empty()) {
        _logger->error("backend Url missing for requesting Monitoring Url and Token");
        return false;
    }
    if (!isHostAddress(baseUrl, {"wss", "http", "https"})) {
        _logger->error("backend Url (%s) has invalid characters while requesting Monitoring Url and Token",
                       baseUrl.c_str());
        return false;
    }
    // The request carries a token: never in the clear.
    if (!isHostAddress(baseUrl, {"https"})) {
        _logger->error("backend Url (%s) is not an https address; the token is not sent while requesting Monitoring "
                       "Url and Token",
                       baseUrl.c_str());
        return false;
    }
    return true;
}

void JsonTokenRequester::requestToken(Callback callback) {
    _logger->info("Requesting token");
    TokenRequest request;
    request.SessionType = _params.getValue("SessionType", "");
    const std::string baseUrl = _params.getValue("BaseUrl", "");
    if (!acceptBaseUrl(baseUrl)) {
        callback(RequestResult::Failure, "", "");
        return;
    }
    request.MonitoringToken = _params.getValue("MonitoringToken", "");
    // Points at the token that will authenticate the request, so that only this one is checked.
    // The device token is read only when there is no monitoring token; otherwise its member goes
    // out empty.
    const std::string* token = &request.MonitoringToken;
    if (request.MonitoringToken.empty()) {
        request.DeviceToken = _params.getValue("DeviceToken", "");
        if (request.DeviceToken.empty()) {
            _logger->error("Cannot request Monitoring Url and Token as no token is available for authentication!");
            callback(RequestResult::NoToken, "", "");
            return;
        }
        token = &request.DeviceToken;
    }
    if (!validateToken(*token)) {
        callback(RequestResult::Failure, "", "");
        return;
    }
    std::string body;
    if (!util::json_serialize(request, body)) {
        callback(RequestResult::Failure, "", "");
        return;
    }

    const std::int32_t id = nextQueryId();
    std::unique_ptr<IHttpExchange> exchange = _exchanges.createExchange();
    // The reference stays valid when the pointer moves into _running below, because the exchange
    // itself does not move.
    IHttpExchange& query = *exchange;
    query.setContentType("application/json");
    query.setBody(body);
    query.setUrl(tokenUrl(baseUrl));
    // The error handler answers a failed exchange; the finished handler then
    // only lets it go.
    auto answer = std::make_shared<Callback>(std::move(callback));
    query.setErrorHandler([this, answer](const IHttpExchange::Error& error) {
        (*answer)(error.accessDenied ? RequestResult::AccessDenied : RequestResult::Failure, "", "");
        _logger->error("Requesting url and token for Monitoring failed, with the following error: %s",
                       error.name.c_str());
    });
    query.setFinishedHandler([this, answer, id](bool success) {
        const auto running = _running.find(id);
        if (running == _running.end()) {
            return;
        }
        if (success) {
            // The exchange must still be in _running here, as onAnswer reads the response from it.
            // A callback that starts another request adds to the map, which leaves this iterator
            // valid.
            onAnswer(*running->second, *answer);
        }
        // Last: this lets the exchange go, and with it this handler.
        _running.erase(running);
    });
    // Stored before execute, so that the finished handler finds its entry and the exchange
    // outlives this call.
    _running.emplace(id, std::move(exchange));
    query.execute();
}

void JsonTokenRequester::onAnswer(const IHttpExchange& exchange, const Callback& callback) const {
    TokenRequestResponse response;
    if (!persistence::json_deserialize(exchange.getStringResponse(), response)) {
        callback(RequestResult::Failure, "", "");
        return;
    }
    // An answer without the members passes as it is; the uploads then wait.
    std::string problem;
    // The problem text may name the address but not the token, so it can be logged as it is.
    if (!acceptMonitoringAnswer(response.MonitoringUrl, response.MonitoringToken, &problem)) {
        _logger->error("%s while requesting Monitoring Url and Token", problem.c_str());
        callback(RequestResult::Failure, "", "");
        return;
    }
    callback(RequestResult::Success, response.MonitoringUrl, response.MonitoringToken);
}

}  // namespace common
