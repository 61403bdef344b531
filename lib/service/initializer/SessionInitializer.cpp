#include "service/initializer/SessionInitializer.h"

#include "service/initializer/ValidDomains.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/AsciiCase.h"
#include "common/util/Utf.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/environment/EventLoopEnvironment.h"
#include "network/factory/INetworkFactory.h"
#include "network/url/URL.h"
#include "persistence/Json.h"
#include "qtplatform/QtCorePlatform.h"

namespace quillon::service {

namespace {

constexpr int kAccepted = 201;
constexpr int kFailed = 0;

// Whether the address names a host inside the backend domains, over the
// secure scheme: the PIN code and the session must not go in the clear. The
// address must parse whole, so that the host checked is the host the request
// goes to. `host` receives the host as parsed, for the log.
bool isBackendAddress(const std::string& address, const char* scheme, std::string& host) {
    network::URL url;
    const bool parsed = network::ParseURL(address, url);
    host = url.host;
    return parsed && common::util::toLowerAscii(url.scheme) == scheme && isBackendHost(url.host);
}

}  // namespace

SessionInitializer::SessionInitializer(std::shared_ptr<extension::EventLoopEnvironment> environment,
                                       const IQtNetworkPlugin& platform, interprocess::IIpcController& ipcController,
                                       std::unique_ptr<common::ITaskQueue> queue,
                                       std::chrono::milliseconds proxyAnswerLimit,
                                       std::unique_ptr<common::ILogger> logger)
    : _environment(std::move(environment)),
      _logger(std::move(logger)),
      _ipcController(ipcController),
      _platform(platform),
      _proxyAnswerLimit(proxyAnswerLimit),
      _queue(std::move(queue)) {
    _ipcController.subscribe(this);
}

SessionInitializer::~SessionInitializer() {
    _queue.reset();
    if (!isStopped()) {
        _ipcController.unsubscribe(this);
    }
    // Each query's deleter drops its handlers first: no callback follows.
    _queries.clear();
}

bool SessionInitializer::stop() {
    if (isStopped()) {
        return false;
    }
    _ipcController.unsubscribe(this);
    return markStopped();
}

std::string SessionInitializer::composeSessionInitRequest(const std::string& pinCode) {
    SessionInitRequest request;
    request.privateCode = pinCode;
    std::string body;
    persistence::json_serialize(request, body);
    return body;
}

bool SessionInitializer::requestSessionInit(const std::string& websiteUrl, const std::string& pinCode,
                                            Callback callback) {
    _logger->info("Requesting session initialization parameters");
    if (websiteUrl.empty()) {
        _logger->error("session request url is empty");
        return false;
    }
    std::string host;
    if (!isBackendAddress(websiteUrl, "https", host)) {
        _logger->error("session request url is forbidden: '%s'", common::foreignTextForLog(host).c_str());
        return false;
    }
    _lastRequest = LastRequest{websiteUrl, pinCode, callback};
    send(websiteUrl, pinCode, callback, nullptr);
    return true;
}

void SessionInitializer::send(const std::string& websiteUrl, const std::string& pinCode, const Callback& callback,
                              const ProxyCredentials* proxyCredentials) {
    // Not normalised: a website address ending in "/" gives "//".
    const std::string endpoint = websiteUrl + "/" + kEndpoint;
    const QueryId id = _nextQueryId++;
    auto query = _platform.createQuery();
    query->setOperation(IHttpQuery::Post);
    query->setContentType("application/json");
    query->setBody(composeSessionInitRequest(pinCode));
    query->setUrl(endpoint);
    if (proxyCredentials != nullptr) {
        // Offered by the platform at the proxy's next challenge.
        query->setProxyCredentials(proxyCredentials->user, proxyCredentials->password);
    }
    // Only to tell the proxy's refusal from other failures; the outcome
    // comes with the finished handler.
    query->setErrorHandler([this, id](IHttpQuery::Error error) {
        if (error == IHttpQuery::ProxyAuthenticationRequiredError) {
            if (const auto found = _queries.find(id); found != _queries.end()) {
                found->second.proxyRefused = true;
            }
        }
    });
    query->setFinishedHandler(
        [this, id, callback](bool succeeded) { onQueryFinished(id, succeeded, callback); });
    IHttpQuery& started = *query;
    _queries[id] = Query{std::move(query), false};
    _lastQuery = id;
    started.execute();
}

void SessionInitializer::onQueryFinished(QueryId id, bool succeeded, const Callback& callback) {
    const auto found = _queries.find(id);
    if (found == _queries.end()) {
        return;
    }
    const bool last = _lastQuery == id;
    if (!succeeded && found->second.proxyRefused && last && _lastRequest) {
        // The user is asked for the proxy's credentials; the answer sends the
        // request again.
        _logger->info("session request waits for the proxy credentials");
        _lastQuery.reset();
        _queries.erase(found);
        awaitProxyAnswer();
        return;
    }
    if (last) {
        _lastQuery.reset();
        _lastRequest.reset();
    }
    // Copied before the query goes: the reply belongs to it.
    const std::string reply = succeeded ? found->second.query->getStringResponse() : std::string();
    // The query reports no numeric status: every reply that finished without
    // an error counts as accepted.
    answerToSessionInit(succeeded ? kAccepted : kFailed, reply, callback);
    _queries.erase(id);
}

void SessionInitializer::answerToSessionInit(network::HTTPStatusCode status, const std::string& reply,
                                             const Callback& callback) const {
    if (status != kAccepted) {
        _logger->error("session request failed with bad http status: '%d'", static_cast<int>(status));
        callback(status, std::string(), std::string());
        return;
    }
    // An answer that is JSON but no object has no members to read: it is as
    // bad as one that is no JSON at all.
    SessionRequestResponse response;
    if (!persistence::json_deserialize(reply, response)) {
        _logger->error("session request failed with bad response: '%s'", common::foreignTextForLog(reply).c_str());
        callback(kFailed, std::string(), std::string());
        return;
    }
    std::string host;
    if (!isBackendAddress(response.websocketUrl, "wss", host)) {
        _logger->error("session request failed with forbidden websocket url: '%s'",
                       common::foreignTextForLog(host).c_str());
        callback(kFailed, std::string(), std::string());
        return;
    }
    callback(kAccepted, response.websocketUrl, response.sessionId);
}

void SessionInitializer::onIpcClientMessageReceived(const helper::ApplicationType& /*sender*/,
                                                    const std::string& payload) {
    interprocess::IpcMessageDispatcher<interprocess::ipcmessages::receivers::ServiceSessionInitializer> dispatcher(
        *_logger);
    dispatcher.on<interprocess::ipcmessages::ProxyPasswordResponse>(
        [this](const interprocess::ipcmessages::ProxyPasswordResponse& response) {
            // Answers to the questions asked for the session's connection are
            // the session controller's.
            if (response.from == kProxyRequester) {
                onProxyCredentials(response.username, response.password, response.cancelled);
            }
        });
    dispatcher.dispatch(payload);
}

void SessionInitializer::awaitProxyAnswer() {
    const std::uint64_t wait = ++_proxyWait;
    _queue->push(
        [this, wait](bool&, common::ITaskQueue::TaskId) {
            // Answered meanwhile, or waiting again since: not this wait's end.
            if (wait != _proxyWait || !_lastRequest || _lastQuery) {
                return;
            }
            _logger->error("session request failed, no proxy credentials came within %lld s",
                           static_cast<long long>(
                               std::chrono::duration_cast<std::chrono::seconds>(_proxyAnswerLimit).count()));
            const Callback callback = _lastRequest->callback;
            _lastRequest.reset();
            answerToSessionInit(kFailed, std::string(), callback);
        },
        _proxyAnswerLimit.count());
}

void SessionInitializer::onProxyCredentials(const std::wstring& user, const std::wstring& password,
                                            bool cancelled) {
    // Only a request whose answer is still owed is sent again: one that has
    // had its answer must not call its callback a second time.
    if (!_lastRequest) {
        _logger->debug("proxy credentials arrived with no session request waiting");
        return;
    }
    const LastRequest request = *_lastRequest;
    ++_proxyWait;
    // The earlier query may still end; it must not answer as well.
    if (_lastQuery) {
        _queries.erase(*_lastQuery);
        _lastQuery.reset();
    }
    if (cancelled) {
        _logger->error("session request failed, the proxy credentials were not given");
        _lastRequest.reset();
        answerToSessionInit(kFailed, std::string(), request.callback);
        return;
    }
    _logger->info("proxy credentials arrived, sending the session request again");
    if (_environment) {
        _environment->GetNetworkFactory()->GetNetworkConnectivity()->SetProxyCredentials(
            common::util::toString(user), common::util::toString(password));
    }
    const ProxyCredentials credentials{user, password};
    send(request.websiteUrl, request.pinCode, request.callback, &credentials);
}

std::unique_ptr<ISessionInitializer> ISessionInitializer::create(
    std::shared_ptr<extension::EventLoopEnvironment> environment, QtCorePlatform& platform,
    interprocess::IIpcController& ipcController, std::unique_ptr<common::ITaskQueue> queue,
    std::chrono::milliseconds proxyAnswerLimit, std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<SessionInitializer>(std::move(environment), platform, ipcController, std::move(queue),
                                                proxyAnswerLimit, std::move(logger));
}

}  // namespace quillon::service
