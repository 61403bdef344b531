// The cookie jar: the URL of a request, then the Set-Cookie values of its
// answer, parted by zero bytes (an origin that does not parse stands for a
// cookie the program sets itself). A server may set cookies for its own host
// and the domains above it only; every cookie is one per name, domain and
// path; what Set reports matches what the jar then holds; an expiry date
// that reads has the year its text gives.
#include "network/cookies/HTTPCookieStore.h"

#include "fuzz/support/FuzzInput.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

constexpr std::size_t kMostValues = 16;

std::string withoutLeadingDot(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

void checkOrigin(const network::HTTPCookie& cookie, const std::string& originHost) {
    if (cookie.hostOnly) {
        fuzzsupport::require(cookie.domain == originHost, "a host-only cookie belongs to its origin");
        return;
    }
    const std::string domain = withoutLeadingDot(cookie.domain);
    fuzzsupport::require(boost::iequals(domain, originHost) || network::HostMatchesCookieDomain(originHost, domain),
                         "a server sets cookies for its own host and the domains above it only");
}

void checkIdentities(const std::vector<network::HTTPCookie>& cookies) {
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& cookie : cookies) {
        const std::string domain = boost::algorithm::to_lower_copy(withoutLeadingDot(cookie.domain));
        fuzzsupport::require(seen.emplace(cookie.key, domain, cookie.path).second,
                             "one cookie per name, domain and path");
    }
}

// Every attribute value read as an expiry date: a date that reads must have
// the year the text gives.
void checkDates(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string attribute = text.substr(start, end - start);
        const std::size_t equals = attribute.find('=');
        if (equals != std::string::npos) {
            const std::string value = attribute.substr(equals + 1);
            const datetime::CDateTime date = datetime::CDateTime::FromRFC1123(value);
            if (!date.IsNotADateTime()) {
                const std::string year = std::to_string(static_cast<int>(date.Time().date().year()));
                fuzzsupport::require(value.find(year) != std::string::npos, "a date has the year its text gives");
            }
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzzsupport::splitAtZero(data, size, kMostValues + 1);
    network::URL origin;
    const bool originKnown = network::ParseURL(pieces[0], origin);
    origin.Normalize();
    origin.SetDefaultPort();

    const datetime::CDateTime now(boost::posix_time::ptime(boost::gregorian::date(2030, 6, 1)));
    network::HTTPCookieStore store([now] { return now; });
    // Cookies that were there before the server's, set by the program.
    store.Set("program=1; Domain=example.com; Path=/");

    for (std::size_t i = 1; i < pieces.size(); ++i) {
        checkDates(pieces[i]);
        const std::size_t before = store.Cookies().size();
        const int result = originKnown ? store.Set(pieces[i], origin) : store.Set(pieces[i]);
        const std::size_t after = store.Cookies().size();
        switch (result) {
            case network::HTTPCookieStore::Added:
                fuzzsupport::require(after == before + 1, "an added cookie is held");
                break;
            case network::HTTPCookieStore::Removed:
                fuzzsupport::require(after + 1 == before, "a removed one is gone");
                break;
            case network::HTTPCookieStore::Replaced:
            case network::HTTPCookieStore::NothingStored:
                fuzzsupport::require(after == before, "a replaced or refused cookie leaves the count");
                break;
            default: fuzzsupport::require(false, "Set reports one of its results");
        }
    }

    const auto cookies = store.Cookies();
    checkIdentities(cookies);
    if (originKnown && !origin.host.empty()) {
        for (const auto& cookie : cookies) {
            const bool theProgramsOwn = cookie.key == "program" && cookie.path == "/" &&
                                        boost::iequals(withoutLeadingDot(cookie.domain), "example.com");
            if (!theProgramsOwn) {
                checkOrigin(cookie, origin.host);
            }
        }
    }
    store.Get(origin);
    store.Delete("program");
    return 0;
}
