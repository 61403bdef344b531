#pragma once

#include "common/datetime/DateTime.h"
#include "network/url/URL.h"

#include <string>

namespace network {

// One cookie as a Set-Cookie header gave it.
struct HTTPCookie {
    // The cookie's name.
    std::string key;
    // As written in the header, not decoded.
    std::string value;
    // The Domain attribute as written, or the origin's host for a host-only
    // cookie, or empty (a cookie set without origin and without Domain goes
    // to every host).
    std::string domain;
    // As written, or empty (any path).
    std::string path;
    // Not-a-date-time: no expiry.
    datetime::CDateTime expires;
    bool secure = false;
    // Recorded only.
    bool httpOnly = false;
    // No Domain attribute and the origin was known: the host must be domain.
    bool hostOnly = false;

    // Whether the cookie goes with a request to url at the time now: domain
    // (letter case aside), path prefix, not expired, "https" for a secure one.
    bool Matches(const URL& url, const datetime::CDateTime& now) const;
    bool Matches(const URL& url) const;
};

// Whether host equals domain or ends with it at a label boundary (domain
// beginning with "." or the byte before it in host being "."), letter case
// aside. A domain ".a.b" therefore matches "x.a.b" but not "a.b". An empty
// domain matches nothing.
bool HostMatchesCookieDomain(const std::string& host, const std::string& domain);

}  // namespace network
