// The tunnel through an HTTP proxy: CONNECT exchanges that the HTTP client
// runs over this socket, and the answers to the proxy's challenges.
#include "network/socket/AsyncTCPSocket.h"

#include "common/logging/ForeignText.h"
#include "common/util/AsciiCase.h"
#include "network/connectivity/INetworkConnectivity.h"
#include "network/http/AsyncHTTPRequest.h"
#include "network/http/HTTPStatusCode.h"
#include "network/http/IHTTPResponse.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/url/URL.h"

#include <boost/algorithm/string/join.hpp>

#include <algorithm>

namespace network {

namespace {

using common::util::toLowerAscii;

// One "Proxy-Authenticate" value: the scheme up to the first blank, the
// challenge after it as it stands.
struct Offer {
    std::string scheme;
    std::string challenge;
};

// Splits at the first blank or tab and drops just that one character, so "Basic realm=x" gives
// scheme "Basic" and challenge "realm=x". A value without a blank, such as "Negotiate", is all
// scheme with an empty challenge. The scheme keeps the proxy's spelling; callers lower-case it to
// compare.
Offer offerOf(const std::string& value) {
    const std::size_t blank = value.find_first_of(" \t");
    if (blank == std::string::npos) {
        return {value, {}};
    }
    return {value.substr(0, blank), value.substr(blank + 1)};
}

}  // namespace

// Entry to the loop of one attempt: this sends a CONNECT, OnProxyConnectAnswered sorts the status,
// AnswerProxyChallenge prepares credentials and RetryThroughProxy comes back here. The tunnel and
// the callback are moved from step to step, and the step that ends the attempt calls the callback.
void AsyncTCPSocket::AsyncProxyConnect(TunnelTarget&& tunnel, Callback&& callback) {
    if (_connected) {
        // A further exchange on the connection still open; nothing checks
        // that it leads to this proxy.
        SendProxyConnect(std::move(tunnel), std::move(callback));
        return;
    }
    auto self = shared_from_this();
    // Copied first because the call below also moves tunnel into its handler; a reference to
    // tunnel.proxyHost would then name a moved-from string.
    const std::string proxyHost = tunnel.proxyHost;
    const std::uint16_t proxyPort = tunnel.proxyPort;
    AsyncDirectConnect(proxyHost, proxyPort,
                       [self, tunnel = std::move(tunnel), callback = std::move(callback)](ErrorCode code) mutable {
                           if (code != Success) {
                               callback(code);
                               return;
                           }
                           self->SendProxyConnect(std::move(tunnel), std::move(callback));
                       });
}

void AsyncTCPSocket::AsyncProxyAuthenticate(const std::string& host, std::uint16_t port, bool secure,
                                            const std::string& proxyHost, std::uint16_t proxyPort,
                                            Callback&& callback) {
    // The URL stays empty until SendProxyConnect fills it in. The abandoned list starts empty, so
    // a scheme turned down in an earlier attempt may be tried again in this one.
    SendProxyConnect(TunnelTarget{host, port, secure, proxyHost, proxyPort, {}, {}}, std::move(callback));
}

void AsyncTCPSocket::SendProxyConnect(TunnelTarget&& tunnel, Callback&& callback) {
    auto self = shared_from_this();
    const std::string line =
        "Sending HTTP CONNECT to proxy <" + tunnel.proxyHost + ":" + std::to_string(tunnel.proxyPort) + ">";
    _logger->debug("%s", line.c_str());
    // Writes on this socket as it stands and keeps itself alive until it
    // has answered; it closes nothing when it goes.
    auto connection = std::make_shared<AsyncHTTPConnection>(self, false);
    connection->SetKeepAlive(true);
    auto request = std::make_shared<AsyncHTTPRequest>();
    // A scheme kept from the last challenge, or from an earlier attempt, answers at once and may
    // save a round trip. With no scheme, or an empty token, the request goes out without the
    // header and the proxy has to ask.
    if (_proxyAuthentication) {
        const std::string token = _proxyAuthentication->GetToken();
        if (!token.empty()) {
            request->AddHeader("Proxy-Authorization", _proxyAuthentication->GetMethod() + " " + token);
        }
    }
    request->SetMethod("CONNECT");
    // The scheme is "http" even for a secure tunnel. The same string serves as the request's URL
    // and, through tunnel.url, as the one given to a newly created authentication object, so both
    // name the same target.
    URL target;
    target.scheme = "http";
    target.host = tunnel.host;
    target.port = tunnel.port;
    tunnel.url = target.ToURLString();
    // A copy of its own, since tunnel is moved into the handler within the same call that takes
    // the URL.
    const std::string url = tunnel.url;
    connection->SubmitRequest(url, request,
                              [self, tunnel = std::move(tunnel), callback = std::move(callback)](
                                  HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response) mutable {
                                  self->OnProxyConnectAnswered(status, std::move(response), std::move(tunnel),
                                                               std::move(callback));
                              });
}

void AsyncTCPSocket::OnProxyConnectAnswered(HTTPStatusCode status, std::unique_ptr<IHTTPResponse> response,
                                            TunnelTarget&& tunnel, Callback&& callback) {
    const int code = status;
    const std::string line = "Proxy responds to HTTP CONNECT with status " + std::to_string(code);
    _logger->debug("%s", line.c_str());
    if (code == 200) {
        _proxyAuthentication.reset();
        if (!tunnel.secure) {
            callback(Success);
            return;
        }
        // The TLS session is with the target: its name goes into SNI and the
        // certificate check, never the proxy's.
        AsyncHandshake(tunnel.host, std::move(callback));
        return;
    }
    // TryReauthenticate is asked only when a scheme is in use. If it agrees, the object is kept
    // and supplies the token of the next CONNECT; otherwise a 403 falls through to ProxyFailed
    // below.
    if (code == 403 && _proxyAuthentication && _proxyAuthentication->TryReauthenticate()) {
        RetryThroughProxy(std::move(tunnel), std::move(callback));
        return;
    }
    // A 407 without a response object has no challenges to read and ends as ProxyFailed. The
    // response is lent by reference and lives until this function returns.
    if (code == 407 && response) {
        AnswerProxyChallenge(*response, std::move(tunnel), std::move(callback));
        return;
    }
    _proxyAuthentication.reset();
    callback(ProxyFailed);
}

void AsyncTCPSocket::AnswerProxyChallenge(const IHTTPResponse& response, TunnelTarget&& tunnel,
                                          Callback&& callback) {
    const std::vector<std::string> values = response.GetHeaders("Proxy-Authenticate");
    if (values.empty()) {
        _logger->error("Proxy offers no authentication methods.");
        callback(ProxyFailed);
        return;
    }
    // Runs parallel to values: an index found in one is valid in the other.
    std::vector<std::string> names;
    for (const std::string& value : values) {
        names.push_back(toLowerAscii(offerOf(value).scheme));
    }
    std::size_t chosen = INetworkAuthentication::kNoScheme;
    // The scheme in use wins over a stronger one on offer: with Basic in use and "Digest", "Basic"
    // offered, chosen becomes 1. The object that gave the last answer thus also receives the new
    // challenge.
    if (_proxyAuthentication) {
        const auto inUse = std::find(names.begin(), names.end(), toLowerAscii(_proxyAuthentication->GetMethod()));
        if (inUse != names.end()) {
            chosen = static_cast<std::size_t>(inUse - names.begin());
            const std::string line = "Using existing service for authentication scheme '" + *inUse + "'";
            _logger->debug("%s", line.c_str());
        } else {
            const std::string line = "Abandoning previous authentication scheme " + _proxyAuthentication->GetMethod();
            _logger->debug("%s", line.c_str());
            // Must come before the reset, which destroys the object the name is read from.
            tunnel.abandoned.push_back(toLowerAscii(_proxyAuthentication->GetMethod()));
            _proxyAuthentication.reset();
        }
    }
    if (chosen == INetworkAuthentication::kNoScheme) {
        chosen = INetworkAuthentication::ChooseMostSecure(names);
    }
    // Keeps chosen within names and values, both of which are indexed below.
    if (chosen >= names.size()) {
        const std::string line = "Proxy offers authentication methods " +
                                 common::foreignTextForLog(boost::algorithm::join(names, ", ")) +
                                 " but none are supported by the socket implementation.";
        _logger->error("%s", line.c_str());
        callback(ProxyFailed);
        return;
    }
    // For example, Basic is in use and the proxy offers only Digest: "basic" is noted and Digest
    // tried. If the proxy then offers only Basic, "digest" is noted too, "basic" is found here and
    // the attempt ends.
    if (std::find(tunnel.abandoned.begin(), tunnel.abandoned.end(), names[chosen]) != tunnel.abandoned.end()) {
        // A proxy that goes back to a scheme it has turned down in this
        // attempt would have fresh objects resend refused credentials for
        // ever.
        const std::string line = "Proxy asks again for authentication scheme " + names[chosen] +
                                 " whose credentials it has refused.";
        _logger->error("%s", line.c_str());
        callback(ProxyAuthenticationRequired);
        return;
    }
    const Offer offer = offerOf(values[chosen]);
    const std::string progress =
        "Proxy authentication in progress with foundation. Authentication method: " + offer.scheme + " .";
    _logger->info("%s", progress.c_str());
    if (!_connectivity) {
        // Nowhere to take credentials from.
        callback(ProxyAuthenticationRequired);
        return;
    }
    // Empty on a first challenge or after a scheme was abandoned; otherwise the existing object
    // carries on with whatever it has kept from earlier exchanges.
    if (!_proxyAuthentication) {
        const std::string line = "Instantiating new service for authentication scheme " + offer.scheme;
        _logger->debug("%s", line.c_str());
        _proxyAuthentication = INetworkAuthentication::Create(offer.scheme, _connectivity, tunnel.url);
    }
    _connectivity->GetSocketSignals().ProxyAuthenticationMethodChosen(
        INetworkAuthentication::AuthMethodFromName(_proxyAuthentication->GetMethod()));
    // The challenge has to be handed over before CanContinue is asked, as the answer decides
    // whether another CONNECT is sent. On refusal the object stays in place for the next attempt.
    _proxyAuthentication->SetToken(offer.challenge);
    if (_proxyAuthentication->CanContinue()) {
        RetryThroughProxy(std::move(tunnel), std::move(callback));
    } else {
        callback(ProxyAuthenticationRequired);
    }
}

void AsyncTCPSocket::RetryThroughProxy(TunnelTarget&& tunnel, Callback&& callback) {
    // The next exchange of the same attempt: a connect as the caller's, with
    // what the attempt has learnt so far.
    PrepareConnect(tunnel.host, tunnel.port);
    // Reuses the connection if it is still open and otherwise connects to the proxy again.
    // PrepareConnect has to run first, because it gives a socket that is no longer connected a
    // fresh TLS session.
    AsyncProxyConnect(std::move(tunnel), std::move(callback));
}

}  // namespace network
