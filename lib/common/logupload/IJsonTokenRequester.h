#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace common {

// Asks the backend for a fresh monitoring address and token for the uploads
// to the log-collection service. It stores nothing: the caller decides what
// to do with the answer.
class IJsonTokenRequester {
public:
    enum class RequestResult : std::int32_t {
        Success = 0,
        // No usable base address, an invalid token, a network error other
        // than access denied, or an unusable answer.
        Failure = 1,
        // Neither a monitoring token nor a device token is configured.
        NoToken = 2,
        // The backend refused the request.
        AccessDenied = 3,
    };
    // The address and the token are empty unless the result is Success.
    using Callback =
        std::function<void(RequestResult result, const std::string& monitoringUrl, const std::string& monitoringToken)>;

    virtual ~IJsonTokenRequester() = default;
    virtual void requestToken(Callback callback) = 0;
};

}  // namespace common
