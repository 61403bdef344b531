#include "crashpad/handler/UploadUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace crashpad::handler {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool validPort(const std::string& port) {
    unsigned value = 0;
    const char* last = port.data() + port.size();
    const auto parsed = std::from_chars(port.data(), last, value);
    return !port.empty() && parsed.ec == std::errc() && parsed.ptr == last && value > 0 &&
           value <= 65535;
}

}  // namespace

std::string UploadUrl::hostHeader() const {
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
        result.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            return std::nullopt;
        }
        port = rest.empty() ? "" : rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        result.host = authority.substr(0, colon);
        port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    }
    if (result.host.empty() || (!port.empty() && !validPort(port))) {
        return std::nullopt;
    }
    result.port = port.empty() ? (result.tls ? "443" : "80") : port;
    // The fragment is the client's own; it is never sent.
    std::string target = authorityEnd == std::string::npos
                             ? ""
                             : url.substr(authorityEnd, url.find('#', authorityEnd) - authorityEnd);
    if (target.empty() || target[0] == '?') {
        target = "/" + target;
    }
    result.target = target;
    return result;
}

}  // namespace crashpad::handler
