#pragma once

#include "service/initializer/ISessionInitializer.h"

#include "interprocess/IIpcController.h"
#include "persistence/MemberVariable.h"
#include "qtplatform/IQtNetworkPlugin.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::service {

// Asks the backend's website for the session that a PIN code names: posts
// {"PrivateCode","SessionType":"9","SupportedFeatures"} to
// "<website>/Applet/api/Sessions/v1/InitPrivateSession" and hands the
// callback 201 with the session's web-socket address and id, or 0. Both the
// website and the web-socket address must be secure (https, wss) and name a
// host inside one of the backend domains.
//
// When the system's proxy refuses the request for want of credentials, the
// request waits for the user's answer, a ProxyPasswordResponse from
// "sessionInit" (the service asks on the initialiser's behalf while no session
// exists): credentials send it again with the same callback, the earlier
// query dropped first; a cancelled answer fails it, and so does no answer
// within the limit (no user interface, or a user who never answers).
// Everything runs on the main thread.
class SessionInitializer final : public ISessionInitializer, private interprocess::IIpcControllerClient {
public:
    struct SessionInitRequest {
        std::string privateCode;
        std::string sessionType = "9";
        std::vector<std::string> supportedFeatures{"video", "websocketcommunication"};

        template <typename Archive>
        void Persist(Archive& archive) {
            archive & persistence::member_variable("PrivateCode", &privateCode)
                & persistence::member_variable("SessionType", &sessionType)
                & persistence::member_variable("SupportedFeatures", &supportedFeatures);
        }
    };

    struct SessionRequestResponse {
        std::string sessionId;
        std::string websocketUrl;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive & persistence::member_variable("SessionId", &sessionId)
                & persistence::member_variable("WebsocketUrl", &websocketUrl);
        }
    };

    // The endpoint below the website address.
    static constexpr const char* kEndpoint = "Applet/api/Sessions/v1/InitPrivateSession";
    // Who asks the user for proxy credentials on the initialiser's behalf.
    static constexpr const char* kProxyRequester = "sessionInit";

    // Subscribes to the IPC controller; the platform and the controller
    // outlive the initialiser.
    SessionInitializer(std::shared_ptr<extension::EventLoopEnvironment> environment, const IQtNetworkPlugin& platform,
                       interprocess::IIpcController& ipcController, std::unique_ptr<common::ITaskQueue> queue,
                       std::chrono::milliseconds proxyAnswerLimit, std::unique_ptr<common::ILogger> logger);
    // Queries still running go with it; their callbacks are never called.
    ~SessionInitializer() override;

    bool stop() override;
    bool requestSessionInit(const std::string& websiteUrl, const std::string& pinCode, Callback callback) override;

    // The request body, compact, members in order; empty when it cannot be
    // written.
    static std::string composeSessionInitRequest(const std::string& pinCode);

private:
    using QueryId = std::int32_t;
    struct Query {
        AdapterObjectPtr<IHttpQuery> query;
        // The proxy asked for credentials it did not get.
        bool proxyRefused = false;
    };
    struct LastRequest {
        std::string websiteUrl;
        std::string pinCode;
        Callback callback;
    };

    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override;

    struct ProxyCredentials {
        std::wstring user;
        std::wstring password;
    };

    void send(const std::string& websiteUrl, const std::string& pinCode, const Callback& callback,
              const ProxyCredentials* proxyCredentials);
    void onQueryFinished(QueryId id, bool succeeded, const Callback& callback);
    void answerToSessionInit(network::HTTPStatusCode status, const std::string& reply, const Callback& callback) const;
    void onProxyCredentials(const std::wstring& user, const std::wstring& password, bool cancelled);
    // The request waits for the user's proxy credentials from now on, for
    // the limit at most.
    void awaitProxyAnswer();

    // The last request while its callback is still owed; its query, unless
    // it waits for the user's proxy credentials.
    std::optional<LastRequest> _lastRequest;
    std::optional<QueryId> _lastQuery;
    std::shared_ptr<extension::EventLoopEnvironment> _environment;
    std::unique_ptr<common::ILogger> _logger;
    interprocess::IIpcController& _ipcController;
    const IQtNetworkPlugin& _platform;
    std::map<QueryId, Query> _queries;
    QueryId _nextQueryId = 0;
    std::chrono::milliseconds _proxyAnswerLimit;
    // Counts the waits for an answer: a time-out of an earlier wait finds
    // another number and does nothing.
    std::uint64_t _proxyWait = 0;
    // Goes first: no time-out runs once the initialiser is going.
    std::unique_ptr<common::ITaskQueue> _queue;
};

}  // namespace quillon::service
