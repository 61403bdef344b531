#include "network/cookies/HTTPCookieStore.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <locale>
#include <optional>
#include <utility>
#include <vector>

namespace network {

namespace {

std::string trimmed(const std::string& text) {
    const std::locale locale;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(text[begin], locale)) {
        ++begin;
    }
    while (end > begin && std::isspace(text[end - 1], locale)) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string> splitAtSemicolons(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

struct Attributes {
    HTTPCookie cookie;
    bool domainGiven = false;
    // The seconds of a Max-Age attribute that reads as a number.
    std::optional<long long> maxAge;
};

// RFC 6265's delta-seconds, optionally negative; nothing for any other
// text, which leaves the attribute ignored. A value past the range of the
// clock is as good as for ever.
std::optional<long long> maxAgeSeconds(const std::string& value) {
    const bool negative = !value.empty() && value.front() == '-';
    const std::size_t first = negative ? 1 : 0;
    if (value.size() == first ||
        value.find_first_not_of("0123456789", first) != std::string::npos) {
        return std::nullopt;
    }
    if (negative) {
        return -1;
    }
    constexpr long long kLongest = 400LL * 365 * 24 * 3600;
    long long seconds = 0;
    for (std::size_t i = first; i < value.size() && seconds <= kLongest; ++i) {
        seconds = seconds * 10 + (value[i] - '0');
    }
    return std::min(seconds, kLongest);
}

// False when the text names no cookie (its first part has no "=").
bool parse(const std::string& text, Attributes& parsed) {
    const std::vector<std::string> pieces = splitAtSemicolons(text);
    const std::string first = trimmed(pieces.front());
    const std::size_t equals = first.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    HTTPCookie& cookie = parsed.cookie;
    cookie.key = first.substr(0, equals);
    cookie.value = first.substr(equals + 1);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string piece = trimmed(pieces[i]);
        const std::size_t split = piece.find('=');
        if (split == std::string::npos) {
            if (boost::iequals(piece, "HttpOnly")) {
                cookie.httpOnly = true;
            } else if (boost::iequals(piece, "Secure")) {
                cookie.secure = true;
            }
            continue;
        }
        const std::string name = piece.substr(0, split);
        const std::string value = piece.substr(split + 1);
        if (boost::iequals(name, "Domain")) {
            cookie.domain = value;
            parsed.domainGiven = true;
        } else if (boost::iequals(name, "Path")) {
            cookie.path = value;
        } else if (boost::iequals(name, "Expires")) {
            cookie.expires = datetime::CDateTime::FromRFC1123(value);
        } else if (boost::iequals(name, "Max-Age")) {
            if (const std::optional<long long> seconds = maxAgeSeconds(value)) {
                parsed.maxAge = seconds;
            }
        }
    }
    return true;
}

std::string withoutLeadingDot(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

// An IPv4 address in any form the resolver reads as one ("10.0.0.1",
// "127.1", "2130706433"), or an IPv6 address.
bool isAddress(const std::string& host) {
    in_addr v4{};
    if (::inet_aton(host.c_str(), &v4) != 0) {
        return true;
    }
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    return !error;
}

// Whether a response from origin may set a cookie for domain: its own host,
// or a domain above a host name. An address has no domains above it.
bool originMaySet(const std::string& origin, const std::string& domain) {
    const std::string bare = withoutLeadingDot(domain);
    if (isAddress(origin)) {
        return boost::iequals(origin, bare);
    }
    return HostMatchesCookieDomain(origin, bare);
}

}  // namespace

HTTPCookieStore::HTTPCookieStore(Clock now) : _now(std::move(now)) {}

int HTTPCookieStore::Set(const std::string& text, const URL* origin) {
    Attributes parsed;
    if (!parse(text, parsed)) {
        return NothingStored;
    }
    HTTPCookie& cookie = parsed.cookie;
    const bool originKnown = origin != nullptr && !origin->host.empty();
    if (parsed.domainGiven && originKnown && !originMaySet(origin->host, cookie.domain)) {
        // A host may set cookies for itself and the domains above it only:
        // otherwise any server could plant cookies for any other.
        return NothingStored;
    }
    if (!parsed.domainGiven && originKnown) {
        cookie.domain = origin->host;
        cookie.hostOnly = true;
    }
    const datetime::CDateTime now = parsed.maxAge || !cookie.expires.IsNotADateTime() ? _now() : datetime::CDateTime();
    if (parsed.maxAge) {
        // Zero or less: expired at once, which is how a server deletes it.
        cookie.expires = *parsed.maxAge <= 0
                             ? datetime::CDateTime::FromSecondsSince1970(0)
                             : datetime::CDateTime(now.Time() + boost::posix_time::seconds(*parsed.maxAge));
    }

    auto& byKey = _cookies.get<HTTPCookieKeyTag>();
    const auto held = byKey.find(cookie.key);
    const bool expired = !cookie.expires.IsNotADateTime() && !(now < cookie.expires);
    if (held != byKey.end()) {
        if (expired) {
            byKey.erase(held);
            return Removed;
        }
        // Replacing keeps the cookie's place in the Cookie header.
        byKey.replace(held, cookie);
        return Replaced;
    }
    if (expired) {
        return NothingStored;
    }
    _cookies.push_back(cookie);
    return Added;
}

int HTTPCookieStore::Delete(const std::string& name) {
    return _cookies.get<HTTPCookieKeyTag>().erase(name) != 0 ? Removed : NothingStored;
}

std::string HTTPCookieStore::Get(const URL& url) const {
    std::string header;
    bool nowRead = false;
    datetime::CDateTime now;
    for (const HTTPCookie& cookie : _cookies) {
        if (!cookie.expires.IsNotADateTime() && !nowRead) {
            now = _now();
            nowRead = true;
        }
        if (!cookie.Matches(url, now)) {
            continue;
        }
        if (!header.empty()) {
            header += "; ";
        }
        header += cookie.key;
        header += '=';
        header += cookie.value;
    }
    return header;
}

std::vector<HTTPCookie> HTTPCookieStore::Cookies() const {
    return std::vector<HTTPCookie>(_cookies.begin(), _cookies.end());
}

}  // namespace network
