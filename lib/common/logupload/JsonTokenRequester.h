#pragma once

#include "common/logging/ILogger.h"
#include "common/logupload/IHttpExchange.h"
#include "common/logupload/IJsonTokenRequester.h"
#include "persistence/MemberVariable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace common {

class IParams;

// Sends one request per call to the backend's "Unattended/api/RequestMiddenToken"
// under "BaseUrl", authenticated by "MonitoringToken" or, when there is none,
// by "DeviceToken". The tokens travel only in the request body, only over
// https, and never into the log. An answer whose address is not an https
// address of a host, or whose token does not pass the token check, is a
// failure: the next uploads would carry the token there. Used on the main
// thread; the exchanges' handlers come back there.
class JsonTokenRequester final : public IJsonTokenRequester {
public:
    struct TokenRequest {
        std::string SessionType;
        std::string DeviceToken;
        std::string MonitoringToken;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive & persistence::member_variable("SessionType", &SessionType)
                & persistence::member_variable("DeviceToken", &DeviceToken)
                & persistence::member_variable("MonitoringToken", &MonitoringToken);
        }
    };

    struct TokenRequestResponse {
        std::string MonitoringUrl;
        std::string MonitoringToken;

        template <typename Archive>
        void Persist(Archive& archive) {
            archive & persistence::member_variable("MonitoringUrl", &MonitoringUrl)
                & persistence::member_variable("MonitoringToken", &MonitoringToken);
        }
    };

    static constexpr const char* kTokenPath = "Unattended/api/RequestMiddenToken";

    JsonTokenRequester(IHttpExchangeFactory& exchanges, IParams& params, std::unique_ptr<ILogger> logger);
    // Requests still running end unanswered.
    ~JsonTokenRequester() override;
    JsonTokenRequester(const JsonTokenRequester&) = delete;
    JsonTokenRequester& operator=(const JsonTokenRequester&) = delete;

    // Calls back once: at once when the request cannot be sent, otherwise
    // when the exchange ends (not at all when the requester goes first).
    void requestToken(Callback callback) override;

    // At most 1000 characters, all letters, digits, "=", ".", "_" or "-";
    // logs why a token fails.
    bool validateToken(const std::string& token) const;

    // The address the request goes to: the base address, one "/", the path.
    static std::string tokenUrl(const std::string& baseUrl);

private:
    bool acceptBaseUrl(const std::string& baseUrl) const;
    void onAnswer(const IHttpExchange& exchange, const Callback& callback) const;

    IHttpExchangeFactory& _exchanges;
    IParams& _params;
    std::unique_ptr<ILogger> _logger;
    std::map<std::int32_t, std::unique_ptr<IHttpExchange>> _running;
};

}  // namespace common
