/*
 * Asks the backend for the applet's download parameters and for the daemon's own update
 * parameters, and passes proxy credentials from the UI agent to the network layer. Each request
 * gets a number and an entry in the table of pending queries, which owns the query while it runs.
 * The query's handlers carry that number, find the entry through it, report to the caller's
 * callback once, and remove the entry when the query has finished. The answered mark in the entry
 * keeps an error and the finished report after it from both reaching the caller.
 */
#include "unattended/endpoints/BackendEndpointCalls.h"

#include "unattended/daemon/IUserInterfaceController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/UrlEncoding.h"
#include "common/util/Utf.h"
#include "common/util/Version.h"
#include "interprocess/IpcMessageDispatcher.h"
#include "interprocess/ipcmessages/Receivers.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/environment/IEnvironment.h"
#include "network/factory/INetworkFactory.h"
#include "persistence/Json.h"
#include "qtplatform/IQtNetworkPlugin.h"

#include <utility>

namespace quillon::unattended {
namespace {

constexpr const char* kAppletPath = "Unattended/api/v1/GetAppletDownloadParam";
constexpr const char* kUpdatePath = "Unattended/api/v1/GetUnattendedUpdateParam";

// The applet address; shown with "pincode=***" in the log, whatever the PIN.
std::string appletUrl(const std::string& base, const std::string& pinCode, bool forLog) {
    // A PIN of "1234" gives the query "pincode=1234&platform=mac", an empty one just
    // "platform=mac". The PIN is encoded so that a character such as "&" in it can't end the
    // parameter. The slash is added here, so the base should come without one at its end.
    std::string url = base + "/" + kAppletPath + "?";
    if (!pinCode.empty()) {
        url += "pincode=" + (forLog ? std::string("***") : common::util::encodeUrlComponent(pinCode)) + "&";
    }
    return url + "platform=mac";
}

std::string updateUrl(const std::string& base) {
    // Nothing in this address needs masking, so the same string serves the request and the log.
    return base + "/" + kUpdatePath + "?version=" + common::util::kProgramVersion + "&platform=mac";
}

}  // namespace

BackendEndpointCalls::BackendEndpointCalls(std::string baseUrl, std::shared_ptr<extension::IEnvironment> environment,
                                           const IQtNetworkPlugin& platform,
                                           interprocess::IIpcController& ipcController,
                                           std::shared_ptr<IUserInterfaceController> userInterface,
                                           std::unique_ptr<common::ILogger> logger)
    : _baseUrl(std::move(baseUrl)),
      _environment(std::move(environment)),
      _platform(platform),
      _ipcController(ipcController),
      _userInterface(std::move(userInterface)),
      _logger(std::move(logger)) {
    _ipcController.subscribe(this);
}

BackendEndpointCalls::~BackendEndpointCalls() {
    // Unsubscribing comes first, so that no IPC message reaches the object while its queries are
    // being torn down.
    _ipcController.unsubscribe(this);
    // Each query's deleter drops its handlers first: no callback follows.
    _pendingQueries.clear();
}

void BackendEndpointCalls::onIpcClientMessageReceived(const helper::ApplicationType& sender,
                                                      const std::string& payload) {
    interprocess::IpcMessageDispatcher<interprocess::ipcmessages::receivers::UnattendedBackendEndpointCalls>
        dispatcher(*_logger);
    dispatcher.on<interprocess::ipcmessages::ProxyPasswordResponse>(
        [this, sender](const interprocess::ipcmessages::ProxyPasswordResponse& response) {
            // Any role may send this message type, so the sender is compared inside the handler.
            // Without a user interface there is no role to compare with, and the credentials are
            // dropped.
            if (!_userInterface || sender != _userInterface->uiRole()) {
                return;
            }
            _logger->info("Proxy credentials arrived, adding them to environment.");
            // Handed on as they are, also for a cancelled dialog: the
            // session controller acts on the cancellation.
            _environment->GetNetworkFactory()->GetNetworkConnectivity()->SetProxyCredentials(
                common::util::toString(response.username), common::util::toString(response.password));
        });
    dispatcher.dispatch(payload);
}

// Enters the query in the table without starting it, because the handlers need the number before
// they can be set. The caller sets them and then calls start.
BackendEndpointCalls::RequestNumber BackendEndpointCalls::addQuery(const std::string& url) {
    const RequestNumber number = _requestCounter++;
    auto query = _platform.createQuery();
    query->setOperation(IHttpQuery::Get);
    query->setUrl(url);
    _pendingQueries[number] = Pending{std::move(query), false};
    return number;
}

// The number must still be in the table: the entry is used without a null check.
void BackendEndpointCalls::start(RequestNumber number) { pending(number)->query->execute(); }

// Gives nullptr for a number that was never issued or whose entry has been removed. The pointer is
// good until remove erases the entry.
BackendEndpointCalls::Pending* BackendEndpointCalls::pending(RequestNumber number) {
    const auto found = _pendingQueries.find(number);
    return found != _pendingQueries.end() ? &found->second : nullptr;
}

// Claims the one report a request may make. If request 3 fails, its error handler gets the entry
// and marks it; the finished handler then gets nullptr here and reports nothing more.
BackendEndpointCalls::Pending* BackendEndpointCalls::takeAnswer(RequestNumber number) {
    Pending* request = pending(number);
    if (request == nullptr || request->answered) {
        return nullptr;
    }
    request->answered = true;
    return request;
}

// Erasing the entry runs the query's deleter, which drops the handlers together with what they
// captured. Code running inside a handler therefore does this as its last step.
void BackendEndpointCalls::remove(RequestNumber number) { _pendingQueries.erase(number); }

bool BackendEndpointCalls::requestAppletDownloadParam(const std::string& pinCode, AppletCallback callback) {
    // On false no request exists and the callback won't be called. True means no more than that
    // the query was started; its outcome comes through the callback.
    if (_baseUrl.empty()) {
        _logger->error("request url is empty");
        return false;
    }
    const RequestNumber number = addQuery(appletUrl(_baseUrl, pinCode, false));
    IHttpQuery& query = *pending(number)->query;
    // The handlers capture this masked form instead of the real address, so the PIN stays out of
    // the error log.
    const std::string shownUrl = appletUrl(_baseUrl, pinCode, true);
    // The entry isn't removed here: the finished report still follows, and its handler removes it.
    query.setErrorHandler([this, number, shownUrl, callback](IHttpQuery::Error error) {
        onAppletFailed(number, shownUrl, toString(error), callback);
    });
    query.setFinishedHandler([this, number, shownUrl, callback](bool succeeded) {
        if (succeeded) {
            onAppletReply(number, callback);
        } else {
            // The empty error text reaches the log just when no error was reported before;
            // otherwise the call returns without doing anything.
            onAppletFailed(number, shownUrl, "", callback);
            remove(number);
        }
    });
    // Started after both handlers are set, so that even an immediate result finds them.
    start(number);
    return true;
}

bool BackendEndpointCalls::requestUnattendedUpdateParams(UpdateCallback callback) {
    if (_baseUrl.empty()) {
        _logger->error("request url is empty");
        return false;
    }
    const std::string url = updateUrl(_baseUrl);
    const RequestNumber number = addQuery(url);
    IHttpQuery& query = *pending(number)->query;
    // The same scheme as for the applet: an error reports to the caller, and the finished handler
    // cleans up.
    query.setErrorHandler([this, number, url, callback](IHttpQuery::Error error) {
        onUpdateFailed(number, url, toString(error), callback);
    });
    query.setFinishedHandler([this, number, url, callback](bool succeeded) {
        if (succeeded) {
            onUpdateReply(number, callback);
        } else {
            onUpdateFailed(number, url, "", callback);
            remove(number);
        }
    });
    start(number);
    return true;
}

// The error comes first and tells the caller; the finished report that
// follows only tells again when no error came before it.
void BackendEndpointCalls::onAppletFailed(RequestNumber number, const std::string& shownUrl,
                                          const std::string& error, const AppletCallback& callback) {
    Pending* request = takeAnswer(number);
    if (request == nullptr) {
        return;
    }
    _logger->error("Request failed with for url %s. error: %s:", shownUrl.c_str(), error.c_str());
    // The applet passed with false is a default one and carries no answer from the backend.
    callback(false, DownloadApplet{});
}

void BackendEndpointCalls::onAppletReply(RequestNumber number, const AppletCallback& callback) {
    Pending* request = takeAnswer(number);
    if (request == nullptr) {
        return;
    }
    const std::string body = request->query->getStringResponse();
    DownloadApplet applet;
    const bool read = persistence::json_deserialize(body, applet);
    // A body that can't be read is logged, but the callback still runs, with false, so the caller
    // isn't left waiting.
    if (!read) {
        _logger->error("RequestAppletDownloadParam failed with bad response: '%s'",
                       common::foreignTextForLog(body).c_str());
    }
    // The callback may start another request; this one stays in the table
    // until it has returned.
    callback(read, applet);
    remove(number);
}

void BackendEndpointCalls::onUpdateFailed(RequestNumber number, const std::string& url, const std::string& error,
                                          const UpdateCallback& callback) {
    Pending* request = takeAnswer(number);
    if (request == nullptr) {
        return;
    }
    _logger->error("Request failed with for url %s. Error: %s:", url.c_str(), error.c_str());
    callback(false, UpdateYourself{});
}

void BackendEndpointCalls::onUpdateReply(RequestNumber number, const UpdateCallback& callback) {
    Pending* request = takeAnswer(number);
    if (request == nullptr) {
        return;
    }
    const std::string body = request->query->getStringResponse();
    UpdateYourself update;
    bool read = true;
    // An empty body is a valid answer meaning that there is no update. The caller then gets true
    // with a default UpdateYourself, so true alone doesn't mean that an update is available.
    if (body.empty()) {
        _logger->info("Shell version is up to date.");
    } else if (!(read = persistence::json_deserialize(body, update))) {
        _logger->error("requestUnattendedUpdateParams failed with bad response: '%s'",
                       common::foreignTextForLog(body).c_str());
    } else {
        _logger->info("Update for Unattended component is needed! Current version is: %s. New version: %s.",
                      common::util::kProgramVersion, common::foreignTextForLog(update.NewVersion).c_str());
    }
    callback(read, update);
    // Removed after the callback, which may itself make a new request; that one has its own number
    // and isn't touched by this.
    remove(number);
}

}  // namespace quillon::unattended
