/*
 * Maps an error value to its name by using the number as an index into a constant table, with a
 * range check in front.
 */
#include "qtplatform/IHttpQuery.h"

#include <array>

std::string toString(IHttpQuery::Error error) {
    // An entry's position is its enum value, so the order must follow IHttpQuery::Error: 21 gives
    // "ContentNotFoundError". With fewer than 34 names the tail would hold null pointers, from
    // which no std::string may be built.
    static constexpr std::array<const char*, 34> names = {
        "NoError",
        "ConnectionRefusedError",
        "RemoteHostClosedError",
        "HostNotFoundError",
        "TimeoutError",
        "OperationCanceledError",
        "SslHandshakeFailedError",
        "TemporaryNetworkFailureError",
        "NetworkSessionFailedError",
        "BackgroundRequestNotAllowedError",
        "TooManyRedirectsError",
        "InsecureRedirectError",
        "UnknownNetworkError",
        "ProxyConnectionRefusedError",
        "ProxyConnectionClosedError",
        "ProxyNotFoundError",
        "ProxyTimeoutError",
        "ProxyAuthenticationRequiredError",
        "UnknownProxyError",
        "ContentAccessDenied",
        "ContentOperationNotPermittedError",
        "ContentNotFoundError",
        "AuthenticationRequiredError",
        "ContentReSendError",
        "ContentConflictError",
        "ContentGoneError",
        "UnknownContentError",
        "ProtocolUnknownError",
        "ProtocolInvalidOperationError",
        "ProtocolFailure",
        "InternalServerError",
        "OperationNotImplementedError",
        "ServiceUnavailableError",
        "UnknownServerError",
    };
    // Signed, so a negative value stays negative for the first test; 33 is the last index
    // accepted.
    const auto index = static_cast<std::int64_t>(error);
    if (index < 0 || index >= static_cast<std::int64_t>(names.size())) {
        return "UnknownError";
    }
    return names[static_cast<std::size_t>(index)];
}
