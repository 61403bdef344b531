#pragma once

#include "network/authentication/INetworkAuthentication.h"

namespace network {

// The Basic scheme: user name and password in Base64. It tries a pair of
// credentials once: a 407 answering the same pair again ends the attempt.
class BasicAuthentication : public INetworkAuthentication {
public:
    explicit BasicAuthentication(std::shared_ptr<INetworkConnectivity> connectivity);

    static std::string GetMethodName() { return "Basic"; }
    static std::string GetMethodNameLowercase() { return "basic"; }

    std::string GetMethod() const override { return GetMethodName(); }
    // Empty unless both the user name and the password are set.
    std::string GetToken() override;
    // The realm is not used.
    void SetToken(const std::string& challenge) override;
    // False for the credentials the previous call saw, and for a missing
    // user name or password.
    bool CanContinue() override;
    bool TryReauthenticate() override { return false; }

private:
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::string _lastUser;
    std::string _lastPassword;  // a secret: never logged
};

}  // namespace network
