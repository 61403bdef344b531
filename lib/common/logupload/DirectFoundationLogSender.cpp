/*
 * Turns a text into a JSON upload body and carries it through posting, refusal and resending.
 * sendLog formats the body and passes it to sendRequest, which posts it or puts it into _pending;
 * onAnswer gets the status and chooses between a timed retry and a token request. Both roads lead
 * to resendPendingRequests, which empties _pending and hands the bodies back to sendRequest with
 * the current token. _tokenRequestRunning holds uploads back while a token answer is due, and
 * _resendScheduled allows one timer at a time; neither is locked, so calls, completions and tasks
 * must share one thread.
 */
#include "common/logupload/DirectFoundationLogSender.h"

#include "common/logging/Logger.h"
#include "common/logging/Sensitive.h"
#include "common/params/IParams.h"
#include "common/util/Json.h"
#include "persistence/Json.h"

namespace common {

// The address and token are read from the parameters once, here, and later change only through a
// token answer. An empty address is allowed: the first upload then waits and the back-off asks for
// one. params is kept by reference and must outlive the sender.
DirectFoundationLogSender::DirectFoundationLogSender(std::unique_ptr<IHttpPoster> poster, IParams& params,
                                                     std::unique_ptr<ITaskQueue> queue,
                                                     std::unique_ptr<IJsonTokenRequester> requester)
    : _logger(ILogger::create("DirectFoundationLogSender")),
      _poster(std::move(poster)),
      _params(params),
      _queue(std::move(queue)),
      _requester(std::move(requester)),
      _monitoringToken(params.getValue("MonitoringToken", "")),
      _monitoringUrl(params.getValue("MonitoringUrl", "")),
      _hostId(params.getValue("HostId", "")),
      _installationId(params.getValue("InstallationId", "")),
      _deviceId(params.getValue("DeviceId", "")),
      _sessionType(params.getValue("SessionType", "")),
      _self(*this) {}

DirectFoundationLogSender::~DirectFoundationLogSender() {
    // Closed before the queue is finished, so that a task or completion arriving from now on no
    // longer reaches a sender that is being torn down.
    _self.close();
    _queue->finish([](bool&, ITaskQueue::TaskId) {}, true);
}

void DirectFoundationLogSender::sendLog(const std::string& text) {
    const std::string body = formatMessage(text);
    if (!body.empty()) {
        sendRequest(body);
    }
}

std::string DirectFoundationLogSender::formatMessage(const std::string& text) const {
    const ILoggerSink::Record record(Logger::currentTime(), "0", Logger::callingThreadId(), false, ILogger::Level::Fatal,
                                     "Service", "FoundationLog", ILoggerSink::Record::asteriskSensitiveMessage(text),
                                     metrics::Record());
    // Session and company are read anew for each message, unlike the identity fields fixed at
    // construction.
    const std::string sessionId = _params.getValue("SessionId", "");
    SendEventRequest request;
    request.MonitoringToken = _monitoringToken;
    request.Records.events.emplace_back(record, sessionId);
    request.Records.component = _sessionType;
    request.Records.computerId = _hostId;
    request.Records.installationId = _installationId;
    request.Records.sessionId = sessionId;
    request.Records.deviceId = _deviceId;
    request.Records.platform = "mac";
    request.Records.companyId = _params.getValue("CompanyId", "");
    std::string body;
    if (!util::json_serialize(request, body)) {
        _logger->error("Could not convert foundation message");
        // sendLog takes the empty string as nothing to send, so a text that fails here is not
        // queued either.
        return {};
    }
    return body;
}

std::size_t DirectFoundationLogSender::pendingCount() const {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    return _pending.size();
}

void DirectFoundationLogSender::sendRequest(const std::string& body) {
    if (_tokenRequestRunning) {
        addPending(body);
        return;
    }
    if (_monitoringUrl.empty()) {
        _logger->error("MonitoringUrl is empty");
        addPending(body);
        // When the timer fires with the address still empty, it asks for a new one instead of
        // resending.
        scheduleResend();
        return;
    }
    const std::string url = _monitoringUrl + "/" + kEventsPath;
    // The completion holds its own copy of the body, because a refused upload has to go back into
    // the list.
    const bool posted = _poster->post(
        url, "application/json", body,
        _self.wrap([body](DirectFoundationLogSender& sender, std::int32_t status) { sender.onAnswer(body, status); }));
    if (!posted) {
        _logger->error("Failed to lock environment while trying to send events.");
    }
}

void DirectFoundationLogSender::onAnswer(const std::string& body, std::int32_t status) {
    // Only 202 counts as accepted; a 200 would be logged and kept just like a 500.
    if (status == 202) {
        _resendDelayMs = kFirstResendDelayMs;
        return;
    }
    _logger->error("Event sending request has been denied with the following status code: %u",
                   static_cast<unsigned>(status));
    addPending(body);
    // Other statuses, the client's codes below 100 included, are retried with the same address and
    // token after a wait. A 403 needs new ones, and if a request for them is already running, its
    // answer takes care of this body too.
    if (status != 403) {
        scheduleResend();
    } else if (!_tokenRequestRunning) {
        _logger->info("Requesting new URL and token");
        requestUrlAndToken();
    }
}

void DirectFoundationLogSender::requestUrlAndToken() {
    _queue->push(_self.wrap([](DirectFoundationLogSender& sender, bool&, ITaskQueue::TaskId) {
        // Set before the call, because the requester may call back at once, for instance when the
        // base address is missing. Set afterwards, the flag would stay true and later uploads
        // would only pile up in the list.
        sender._tokenRequestRunning = true;
        sender._requester->requestToken(
            sender._self.wrap([](DirectFoundationLogSender& sender, IJsonTokenRequester::RequestResult result,
                                 const std::string& url, const std::string& token) {
                sender._tokenRequestRunning = false;
                if (result != IJsonTokenRequester::RequestResult::Success) {
                    sender._logger->warning("Failed to obtain new Midden token");
                    sender.scheduleResend();
                    return;
                }
                sender._queue->push(
                    sender._self.wrap([url, token](DirectFoundationLogSender& sender, bool&, ITaskQueue::TaskId) {
                        // Both members must be in place before the resend: resendRequest writes
                        // the token into each body, and sendRequest builds its target from the
                        // address.
                        sender._monitoringUrl = url;
                        sender._monitoringToken = token;
                        sender._params.setValue("MonitoringUrl", url);
                        sender._params.setValue("MonitoringToken", token);
                        sender.resendPendingRequests();
                    }),
                    0);
            }));
    }),
                 0);
}

void DirectFoundationLogSender::resendPendingRequests() {
    std::deque<std::string> bodies;
    {
        std::lock_guard<std::mutex> lock(_pendingMutex);
        // Taken out whole, so a body that is refused again joins the new list and is not visited
        // twice in this pass.
        bodies.swap(_pending);
    }
    for (const std::string& body : bodies) {
        resendRequest(body);
    }
}

void DirectFoundationLogSender::resendRequest(const std::string& body) {
    _queue->push(_self.wrap([body](DirectFoundationLogSender& sender, bool&, ITaskQueue::TaskId) {
        SendEventRequest request;
        if (!persistence::json_deserialize(body, request)) {
            sender._logger->warning("Couldn't deserialize request: %s!", markSensitive(body).c_str());
            return;
        }
        // A waiting body still holds the token it was written with. Only that is replaced; the
        // events and the session they were logged under stay.
        request.MonitoringToken = sender._monitoringToken;
        std::string renewed;
        if (util::json_serialize(request, renewed)) {
            sender.sendRequest(renewed);
        }
    }),
                 0);
}

void DirectFoundationLogSender::addPending(const std::string& body) {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    if (_pending.size() >= kMaxPendingRequests) {
        _pending.pop_front();
        _logger->warning("Pending event uploads are at their limit of %zu; the oldest is dropped",
                         kMaxPendingRequests);
    }
    _pending.push_back(body);
}

void DirectFoundationLogSender::scheduleResend() {
    // Several refusals during one wait share its timer and double the delay only once.
    if (_resendScheduled) {
        return;
    }
    _resendScheduled = true;
    const std::int64_t delay = _resendDelayMs;
    // Successive waits are 5, 10, 20, 40, 80, 160 and 320 seconds, then 600, where doubling would
    // give 640.
    _resendDelayMs = std::min(_resendDelayMs * 2, kLastResendDelayMs);
    _queue->push(_self.wrap([](DirectFoundationLogSender& sender, bool&, ITaskQueue::TaskId) {
        sender._resendScheduled = false;
        if (sender._tokenRequestRunning) {
            // Its answer resends or backs off again.
            return;
        }
        if (sender._monitoringUrl.empty()) {
            sender.requestUrlAndToken();
        } else {
            sender.resendPendingRequests();
        }
    }),
                 delay);
}

}  // namespace common
