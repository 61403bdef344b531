/*
 * Splits an upload address into scheme, host, port and request target, and puts the pieces
 * together again for the Host header and for messages. Parsing goes from left to right and gives
 * up at a piece that does not pass its check, so a returned value has a valid host, a port that is
 * not empty and a target that starts with a slash. The two methods rely on this and check nothing
 * again.
 */
#include "crashpad/handler/UploadUrl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace crashpad::handler {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A host name or an IPv4 address: letters, digits, "-", ".", "_", "~".
bool validName(const std::string& host) {
    // strchr also finds the terminator of its list, so a zero byte has to be ruled out first.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c != '\0' && std::strchr("-._~", c) != nullptr);
    });
}

bool validIpv6(const std::string& host) {
    in6_addr address{};
    // inet_pton stops at the first zero byte, so without the search anything behind one would go
    // unchecked.
    return host.find('\0') == std::string::npos && ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The characters a path and query may hold as they are (RFC 3986); every
// other byte, blanks and line ends among them, is percent-encoded so that it
// cannot end the request line or add a header. A "%" that starts no escape
// is encoded too, so the result is the same when encoded again.
std::string encodedTarget(const std::string& target) {
    static const char kAllowed[] = "-._~!$&'()*+,;=:@/?";
    static const char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        // "%2F" stays as it is: the percent sign passes here and the two digits pass in their own
        // turns. "%zz" becomes "%25zz".
        const bool escape = c == '%' && i + 2 < target.size() && isHexDigit(target[i + 1]) && isHexDigit(target[i + 2]);
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || (c != '\0' && std::strchr(kAllowed, c) != nullptr) ||
            escape) {
            result += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0xF];
        }
    }
    return result;
}

bool validPort(const std::string& port) {
    unsigned value = 0;
    const char* last = port.data() + port.size();
    const auto parsed = std::from_chars(port.data(), last, value);
    // from_chars takes no sign or blank for an unsigned value and reports overflow; the end check
    // rejects trailing text, as in "80a".
    return !port.empty() && parsed.ec == std::errc() && parsed.ptr == last && value > 0 &&
           value <= 65535;
}

}  // namespace

std::string UploadUrl::hostHeader() const {
    // Among parsed hosts only an IPv6 address can hold a colon; "::1" with port 8080 gives
    // "[::1]:8080".
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const bool defaultPort = port == (tls ? "443" : "80");
    return defaultPort ? name : name + ":" + port;
}

std::string UploadUrl::redacted() const {
    return (tls ? "https://" : "http://") + hostHeader() + target.substr(0, target.find('?'));
}

std::optional<UploadUrl> parseUploadUrl(const std::string& url) {
    UploadUrl result;
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    result.tls = scheme == "https";
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        // For "[::1]:8080" the bracket closes at index 4, so three characters are the host and
        // ":8080" is the rest.
        result.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            return std::nullopt;
        }
        port = rest.empty() ? "" : rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        // An IPv6 address without brackets fails the checks below: "fe80::1" splits into host
        // "fe80" and port ":1", which is no number.
        result.host = authority.substr(0, colon);
        port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    }
    const bool bracketed = !authority.empty() && authority[0] == '[';
    if (!(bracketed ? validIpv6(result.host) : validName(result.host)) || (!port.empty() && !validPort(port))) {
        return std::nullopt;
    }
    result.port = port.empty() ? (result.tls ? "443" : "80") : port;
    // The fragment is the client's own; it is never sent.
    std::string target = authorityEnd == std::string::npos
                             ? ""
                             : url.substr(authorityEnd, url.find('#', authorityEnd) - authorityEnd);
    // A query straight after the host, such as "?a=1", becomes "/?a=1", since the target must
    // start with a slash.
    if (target.empty() || target[0] == '?') {
        target = "/" + target;
    }
    result.target = encodedTarget(target);
    return result;
}

}  // namespace crashpad::handler
