#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// The kinds of proxy the system can name for a URL.
enum class ProxyType {
    None,  // a direct connection
    HTTP,
    HTTPS,
    SOCKS,
};

struct ProxyForUrl {
    ProxyType type = ProxyType::None;
    std::string host;
    std::uint16_t port = 0;
};

// The proxies the system would use for a URL, in the order to try them, as
// the network framework works them out from the current proxy settings. The
// answer is never empty: without a proxy it is one entry of type None.
class IProxiesForUrl {
public:
    // Over the system's proxy settings (SystemProxies.h), read anew for each
    // question.
    static std::shared_ptr<IProxiesForUrl> create();

    virtual ~IProxiesForUrl() = default;

    virtual std::vector<ProxyForUrl> proxiesForUrl(const std::string& url) const = 0;
};

}  // namespace macos
