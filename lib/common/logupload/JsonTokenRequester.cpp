#include "common/logupload/JsonTokenRequester.h"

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
    static std::atomic<std::int32_t> counter{0};
    return counter.fetch_add(1);
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One of the schemes, "://", a host of letters, digits, "_", "." or "-", at
// most one "/": no port, path or query. Checked byte by byte: the answer's
// address comes from outside and may be of any length, and the standard
// library's regular expressions take stack for every byte they match.
bool isHostAddress(const std::string& url, std::initializer_list<const char*> schemes) {
    for (const char* scheme : schemes) {
        const std::string prefix = std::string(scheme) + "://";
        if (url.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::size_t end = url.size();
        if (end > prefix.size() && url[end - 1] == '/') {
            --end;
        }
        if (end == prefix.size()) {
            return false;
        }
        return std::all_of(url.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                           url.begin() + static_cast<std::ptrdiff_t>(end),
                           [](char c) { return isLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
    }
    return false;
}

enum class TokenProblem { None, Size, Characters };

TokenProblem problemOf(const std::string& token) {
    if (token.size() > JsonTokenRequester::kMaxTokenLength) {
        return TokenProblem::Size;
    }
    const bool allowed = !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return isLetterOrDigit(c) || c == '=' || c == '.' || c == '_' || c == '-';
    });
    return allowed ? TokenProblem::None : TokenProblem::Characters;
}

}  // namespace

JsonTokenRequester::JsonTokenRequester(IHttpExchangeFactory& exchanges, IParams& params,
                                       std::unique_ptr<ILogger> logger)
    : _exchanges(exchanges), _params(params), _logger(std::move(logger)) {}

JsonTokenRequester::~JsonTokenRequester() = default;

std::string JsonTokenRequester::tokenUrl(const std::string& baseUrl) {
    const bool endsWithSlash = !baseUrl.empty() && baseUrl.back() == '/';
    return baseUrl + (endsWithSlash ? "" : "/") + kTokenPath;
}

bool JsonTokenRequester::validateToken(const std::string& token) const {
    switch (problemOf(token)) {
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
            onAnswer(*running->second, *answer);
        }
        // Last: this lets the exchange go, and with it this handler.
        _running.erase(running);
    });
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
    if (!response.MonitoringUrl.empty() && !isHostAddress(response.MonitoringUrl, {"https"})) {
        _logger->error("Monitoring Url (%s) received is not an https address of a host while requesting Monitoring "
                       "Url and Token",
                       response.MonitoringUrl.c_str());
        callback(RequestResult::Failure, "", "");
        return;
    }
    if (!response.MonitoringToken.empty() && problemOf(response.MonitoringToken) != TokenProblem::None) {
        _logger->error("Monitoring Token received has invalid size or characters while requesting Monitoring Url "
                       "and Token");
        callback(RequestResult::Failure, "", "");
        return;
    }
    callback(RequestResult::Success, response.MonitoringUrl, response.MonitoringToken);
}

}  // namespace common
