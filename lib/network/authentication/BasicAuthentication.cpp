/*
 * Turns the connectivity object's current proxy credentials into a Basic token. GetToken and
 * CanContinue both fetch them anew, so a change takes effect at once; only CanContinue remembers a
 * pair, and so turns down the same one next time.
 */
#include "network/authentication/BasicAuthentication.h"

#include "common/util/Base64.h"
#include "network/connectivity/INetworkConnectivity.h"

namespace network {

BasicAuthentication::BasicAuthentication(std::shared_ptr<INetworkConnectivity> connectivity)
    : _connectivity(std::move(connectivity)) {}

std::string BasicAuthentication::GetToken() {
    std::string user;
    std::string password;
    _connectivity->GetProxyCredentials(user, password);
    if (user.empty() || password.empty()) {
        return {};
    }
    return conversion::Base64Encode(user + ":" + password);
}

void BasicAuthentication::SetToken(const std::string&) {}

bool BasicAuthentication::CanContinue() {
    std::string user;
    std::string password;
    _connectivity->GetProxyCredentials(user, password);
    if (user == _lastUser && password == _lastPassword) {
        return false;
    }
    // Remembered even when one half is missing: the completed pair later differs from it and gets
    // its try.
    _lastUser = user;
    _lastPassword = password;
    return !user.empty() && !password.empty();
}

}  // namespace network
