/*
 * Answers from its own settings first and falls back to virtual methods that a platform class can
 * override: the disable switch comes before the Impl methods, a set proxy before the configured
 * one.
 */
#include "network/connectivity/NetworkConnectivity.h"

namespace network {

void NetworkConnectivity::NotifyDataTransfer() {
    if (!_disabled) {
        NotifyDataTransferImpl();
    }
}

bool NetworkConnectivity::IsNetworkReachable() {
    return !_disabled && IsNetworkReachableImpl();
}

void NetworkConnectivity::DisableNetworkConnectivity(bool disable) {
    _disabled = disable;
}

void NetworkConnectivity::SetAutomaticProxyEnabled(bool) {}

void NetworkConnectivity::SetProxy(const URL& proxy) {
    std::lock_guard<std::mutex> guard(_mutex);
    _proxy = proxy;
}

void NetworkConnectivity::SetProxyCredentials(const std::string& user, const std::string& password) {
    // Both halves change under one lock, so a reader never gets a new user name with an old
    // password.
    std::lock_guard<std::mutex> guard(_mutex);
    _proxyUser = user;
    _proxyPassword = password;
}

void NetworkConnectivity::GetProxyCredentials(std::string& user, std::string& password) {
    std::lock_guard<std::mutex> guard(_mutex);
    user = _proxyUser;
    password = _proxyPassword;
}

URL NetworkConnectivity::GetProxyForURL(const std::string& url) {
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!_proxy.host.empty()) {
            return _proxy;
        }
    }
    // Called with the lock released: the mutex is not recursive, so an override that used the
    // proxy or credentials methods would otherwise deadlock.
    return GetConfiguredProxyForURL(url);
}

SocketSignals& NetworkConnectivity::GetSocketSignals() {
    return _signals;
}

URL NetworkConnectivity::GetConfiguredProxyForURL(const std::string&) {
    return URL();
}

void NetworkConnectivity::NotifyDataTransferImpl() {}

bool NetworkConnectivity::IsNetworkReachableImpl() {
    return true;
}

}  // namespace network
