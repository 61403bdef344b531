#pragma once

#include <optional>
#include <string>

namespace macos {

// One kind of proxy in the system's proxy settings, as the dynamic store
// gives it: each value is absent when the settings leave it out or hold
// something of another type there.
struct ProxySetting {
    std::optional<long long> enable;
    std::optional<std::string> host;
    std::optional<long long> port;
};

// The system's current proxy settings (the dynamic store's proxy
// dictionary), for plain HTTP and for HTTPS.
struct SystemProxies {
    ProxySetting http;
    ProxySetting https;
};

// The settings as they are now; nothing when the system has none. The
// stand-in reads them from its proxy settings file, a JSON object with the
// dynamic store's keys, each optional:
//
// { "HTTPEnable": 1, "HTTPProxy": "proxy.example", "HTTPPort": 3128,
//   "HTTPSEnable": 1, "HTTPSProxy": "proxy.example", "HTTPSPort": 3128 }
//
// A missing or broken file means no settings.
std::optional<SystemProxies> copySystemProxies();

// The proxy settings file: "/etc/quillon/proxies.json" unless the process or
// a test sets another.
void setSystemProxiesFile(const std::string& path);
std::string systemProxiesFile();

}  // namespace macos
