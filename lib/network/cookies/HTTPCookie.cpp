/*
 * Decides whether a cookie goes with a request: domain, path, expiry and scheme are tested in
 * turn, and the first that fails rejects it.
 */
#include "network/cookies/HTTPCookie.h"

#include <boost/algorithm/string/predicate.hpp>

namespace network {

bool HostMatchesCookieDomain(const std::string& host, const std::string& domain) {
    if (domain.empty() || host.size() < domain.size()) {
        return false;
    }
    const std::size_t start = host.size() - domain.size();
    if (!boost::iequals(host.substr(start), domain)) {
        return false;
    }
    // For domain "b.com", host "a.b.com" has start 2 and "." at index 1, a match; "ab.com" has
    // start 1 and "a" before it, none. Testing start == 0 first keeps the index from wrapping
    // below zero.
    return start == 0 || (!domain.empty() && domain.front() == '.') || host[start - 1] == '.';
}

bool HTTPCookie::Matches(const URL& url, const datetime::CDateTime& now) const {
    if (!domain.empty()) {
        const bool domainFits = hostOnly ? boost::iequals(url.host, domain) : HostMatchesCookieDomain(url.host, domain);
        if (!domainFits) {
            return false;
        }
    }
    if (!path.empty() && url.path.compare(0, path.size(), path) != 0) {
        return false;
    }
    // A cookie whose expiry equals now has already expired.
    if (!expires.IsNotADateTime() && !(now < expires)) {
        return false;
    }
    return !secure || url.scheme == "https";
}

bool HTTPCookie::Matches(const URL& url) const {
    // The clock is read only for a cookie with an expiry; without one, the default time passed is
    // never compared.
    return Matches(url, expires.IsNotADateTime() ? datetime::CDateTime() : datetime::CDateTime::Now());
}

}  // namespace network
