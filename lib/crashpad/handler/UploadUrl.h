#pragma once

#include <optional>
#include <string>

namespace crashpad::handler {

// An http or https upload address taken apart for one request.
struct UploadUrl {
    bool tls = false;
    std::string host;    // without the brackets of an IPv6 literal
    std::string port;    // the default of the scheme when none is given
    // Path and query as given ("/" when both are empty), with every byte a
    // request line must not hold percent-encoded.
    std::string target;

    // The Host header's value.
    std::string hostHeader() const;
    // Scheme, host, port and path: the address as it may appear in messages.
    // The query is left out since it carries the upload token.
    std::string redacted() const;
};

// Nothing for another scheme, a user part, a bad port, or a host that is
// neither a name, an IPv4 address nor a bracketed IPv6 address.
std::optional<UploadUrl> parseUploadUrl(const std::string& url);

}  // namespace crashpad::handler
