#pragma once

#include "common/logging/ILogger.h"
#include "network/authentication/INetworkAuthentication.h"

#include <cstdint>

namespace network {

// The Digest scheme (RFC 2617) with MD5 and qop "auth", for one request
// method and URI. A pair of credentials is answered once per challenge: a
// 407 to credentials already sent ends the attempt, unless the proxy says
// only the nonce had gone stale and gives a new one.
class DigestAuthentication : public INetworkAuthentication {
public:
    // For a CONNECT to uri, with a fresh client nonce for every token.
    DigestAuthentication(std::shared_ptr<INetworkConnectivity> connectivity, const std::string& uri);
    // A non-empty fixed client nonce is used for every token.
    DigestAuthentication(std::shared_ptr<INetworkConnectivity> connectivity, const std::string& method,
                         const std::string& uri, const std::string& fixedClientNonce);

    static std::string GetMethodName() { return "Digest"; }
    static std::string GetMethodNameLowercase() { return "digest"; }

    std::string GetMethod() const override { return GetMethodName(); }
    // The response to the latest challenge; empty without a user name and a
    // password, or when no client nonce can be drawn.
    std::string GetToken() override;
    // Keeps realm, nonce, opaque, the qop options and the stale flag.
    void SetToken(const std::string& challenge) override;
    bool CanContinue() override;
    bool TryReauthenticate() override { return false; }

    const std::vector<std::string>& GetQopOptions() const { return _qopOptions; }

    // Stale nonces answered in a row with the same credentials.
    static constexpr unsigned kMaxStaleRetries = 3;

private:
    std::shared_ptr<INetworkConnectivity> _connectivity;
    std::unique_ptr<common::ILogger> _logger;
    std::string _realm;
    std::string _method;
    std::string _digestURI;
    std::vector<std::string> _qopOptions;
    std::string _nonce;
    std::uint32_t _nonceCount = 1;
    std::string _opaque;
    std::string _fixedClientNonce;
    bool _stale = false;

    // What the last token was made of, to tell a refusal of the same
    // credentials from a new try.
    bool _sent = false;
    std::string _sentUser;
    std::string _sentPassword;  // a secret: never logged
    std::string _sentNonce;
    unsigned _staleRetries = 0;
};

}  // namespace network
