#pragma once

#include "common/datetime/DateTime.h"
#include "network/cookies/HTTPCookie.h"
#include "network/url/URL.h"

#include <boost/functional/hash.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include <functional>
#include <string>
#include <vector>

namespace network {

// The cookie jar of the HTTP client, in memory only. A cookie is one per
// name: a later cookie of a name replaces the one held, whatever its domain
// and path, in its place. The Cookie header lists them in the order they
// were first stored. Used from the network event loop's thread only; no
// lock.
class HTTPCookieStore {
public:
    struct HTTPCookieKeyTag {};

    enum SetResult : int {
        NothingStored = 0,
        Added = 1,
        Replaced = 2,
        Removed = 3,
    };

    using Clock = std::function<datetime::CDateTime()>;

    explicit HTTPCookieStore(Clock now = &datetime::CDateTime::Now);

    // Stores the cookie of one Set-Cookie header value. origin is the URL of
    // the request the response answered; without one (a cookie the program
    // sets itself) any Domain is taken. A Domain that the origin's host does
    // not fall under is refused (NothingStored), and so is any Domain but its
    // own for an address, as is a text whose first part has no "=". Max-Age
    // gives the lifetime when it is there (before Expires, as RFC 6265 has
    // it); an expired cookie removes the one it names.
    int Set(const std::string& text, const URL* origin = nullptr);
    int Set(const std::string& text, const URL& origin) { return Set(text, &origin); }
    // Removes the cookie of that name: Removed, or NothingStored when none
    // was held.
    int Delete(const std::string& name);
    // The Cookie header value for a request to url: "name=value" of every
    // matching cookie, joined by "; "; empty when none matches.
    std::string Get(const URL& url) const;
    // Every cookie held, expired ones included, in Cookie header order.
    std::vector<HTTPCookie> Cookies() const;

private:
    using Container = boost::multi_index_container<
        HTTPCookie,
        boost::multi_index::indexed_by<
            boost::multi_index::random_access<>,
            boost::multi_index::hashed_unique<boost::multi_index::tag<HTTPCookieKeyTag>,
                                              boost::multi_index::member<HTTPCookie, std::string, &HTTPCookie::key>,
                                              boost::hash<std::string>>>>;

    Container _cookies;
    Clock _now;
};

}  // namespace network
