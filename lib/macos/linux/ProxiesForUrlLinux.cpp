#include "macos/ProxiesForUrl.h"

#include "macos/SystemProxies.h"

#include <algorithm>
#include <cctype>

namespace macos {

namespace {

std::string schemeOf(const std::string& url) {
    const auto end = url.find("://");
    std::string scheme = end == std::string::npos ? std::string() : url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// A setting names a proxy only when it is switched on and holds a host and a
// port a connection can use.
bool usable(const ProxySetting& setting) {
    return setting.enable.value_or(0) != 0 && !setting.host.value_or("").empty() && setting.port &&
           *setting.port > 0 && *setting.port <= 65535;
}

class SettingsProxiesForUrl final : public IProxiesForUrl {
public:
    std::vector<ProxyForUrl> proxiesForUrl(const std::string& url) const override {
        const auto settings = copySystemProxies();
        const std::string scheme = schemeOf(url);
        // A secure web socket is carried like HTTPS, a plain one like HTTP.
        const bool secure = scheme == "https" || scheme == "wss";
        const bool plain = scheme == "http" || scheme == "ws";
        if (settings && (secure || plain)) {
            const ProxySetting& setting = secure ? settings->https : settings->http;
            if (usable(setting)) {
                return {ProxyForUrl{secure ? ProxyType::HTTPS : ProxyType::HTTP, *setting.host,
                                    static_cast<std::uint16_t>(*setting.port)}};
            }
        }
        return {ProxyForUrl{}};
    }
};

}  // namespace

std::shared_ptr<IProxiesForUrl> IProxiesForUrl::create() {
    return std::make_shared<SettingsProxiesForUrl>();
}

}  // namespace macos
