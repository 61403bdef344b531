#pragma once

#include <optional>
#include <string>

namespace crashpad::handler {

// An http or https upload address taken apart for one request.
struct UploadUrl {
    bool tls = false;
    std::string host;    // without the brackets of an IPv6 literal
    std::string port;    // the default of the scheme when none is given
    std::string target;  // path and query as given ("/" when both are empty)

    // The Host header's value.
    std::string hostHeader() const;
    // Scheme, host, port and path: the address as it may appear in messages.
    // The query is left out since it carries the upload token.
    std::string redacted() const;
};

// Nothing for another scheme, a missing host, a user part or a bad port.
std::optional<UploadUrl> parseUploadUrl(const std::string& url);

}  // namespace crashpad::handler
