/*
 * Fills the fields of a URL and writes them back as text. The port helpers know schemes in lower
 * case only, so Normalize has to run before them when the scheme may hold capitals. SetRelativeURL
 * decodes query items into pairs, and ToURLString and ToHTTPGetString encode them again through
 * EncodeHTTPGetString, while path and fragment are written as stored.
 */
#include "network/url/URL.h"

#include "common/util/AsciiCase.h"
#include "network/url/HexDigit.h"
#include "network/url/URLEncoding.h"

#include <sstream>

namespace network {

namespace {

std::uint32_t defaultPortOf(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return 0;
}

// Path and fragment are kept in their wire form and go into the request
// line as they are: bytes that cannot stand there (blanks, control bytes,
// bytes beyond ASCII) are escaped; escapes already written stay.
std::string escapedForRequestLine(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" lies outside both ranges, so an escape such as "%20" is not escaped a second time.
        if (c <= 0x20 || c >= 0x7F) {
            detail::appendEscape(escaped, c);
        } else {
            escaped.push_back(ch);
        }
    }
    return escaped;
}

}  // namespace

void URL::Normalize() {
    scheme = common::util::toLowerAscii(scheme);
    host = common::util::toLowerAscii(host);
}

void URL::SetDefaultPort() {
    if (port == 0) {
        port = defaultPortOf(scheme);
    }
}

bool URL::IsDefaultPort() const {
    const std::uint32_t defaultPort = defaultPortOf(scheme);
    // Without the test for 0, an unknown scheme with no port set would compare 0 with 0 and count
    // as default. For "http" with port 0 the answer is false until SetDefaultPort has run.
    return defaultPort != 0 && port == defaultPort;
}

void URL::SetRelativeURL(const std::string& relative) {
    path = escapedForRequestLine(relative.substr(0, relative.find_first_of("?#")));

    query.clear();
    const std::string queryText = GetQueryStringFromURL(relative);
    std::size_t start = 0;
    while (start < queryText.size()) {
        std::size_t end = queryText.find('&', start);
        if (end == std::string::npos) {
            end = queryText.size();
        }
        const std::string item = queryText.substr(start, end - start);
        const std::size_t equals = item.find('=');
        std::string name;
        std::string value;
        // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c". Splitting
        // comes before decoding, so an escaped "&" or "=" stays inside its item.
        if (equals != std::string::npos && DecodeURL(item.substr(0, equals), name) &&
            DecodeURL(item.substr(equals + 1), value)) {
            query.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }

    fragment = escapedForRequestLine(GetFragmentFromURL(relative));
}

std::string URL::ToURLString() const {
    std::ostringstream os;
    if (!scheme.empty()) {
        os << scheme << "://";
    }
    os << host;
    if (port != 0) {
        os << ':' << port;
    }
    EncodeHTTPGetString(os, path, query, fragment);
    return os.str();
}

std::string URL::ToHTTPGetString() const {
    std::ostringstream os;
    EncodeHTTPGetString(os, path, query, fragment);
    return os.str();
}

std::string URL::ToHTTPConnectString() const {
    std::string target = host;
    // An unset port is left out, so a caller that needs "host:port" calls SetDefaultPort first.
    if (port != 0) {
        target += ':' + std::to_string(port);
    }
    return target;
}

}  // namespace network
