/*
 * Maps scheme names to the two implementations. A caller can pick a position among the offered
 * names with ChooseMostSecure and pass that name to Create; both lower the ASCII letters before
 * comparing. AuthMethodFromName compares exact letters instead, so it fits the names GetMethod
 * returns.
 */
#include "network/authentication/INetworkAuthentication.h"

#include "common/util/AsciiCase.h"
#include "network/authentication/BasicAuthentication.h"
#include "network/authentication/DigestAuthentication.h"

namespace network {

namespace {

using common::util::toLowerAscii;

// The schemes we speak, most secure first.
const std::vector<std::string>& preferredSchemes() {
    static const std::vector<std::string> schemes{toLowerAscii(DigestAuthentication::GetMethodName()),
                                                  toLowerAscii(BasicAuthentication::GetMethodName())};
    return schemes;
}

}  // namespace

std::unique_ptr<INetworkAuthentication> INetworkAuthentication::Create(
    const std::string& scheme, std::shared_ptr<INetworkConnectivity> connectivity, const std::string& uri) {
    const std::string name = toLowerAscii(scheme);
    if (name == BasicAuthentication::GetMethodNameLowercase()) {
        return std::make_unique<BasicAuthentication>(std::move(connectivity));
    }
    if (name == DigestAuthentication::GetMethodNameLowercase()) {
        return std::make_unique<DigestAuthentication>(std::move(connectivity), uri);
    }
    return nullptr;
}

std::size_t INetworkAuthentication::ChooseMostSecure(const std::vector<std::string>& names) {
    for (const std::string& preferred : preferredSchemes()) {
        // Preference is the outer loop, so the order of the offer does not matter: for Basic,
        // Digest the result is 1. Of a name offered twice the first position is returned.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (toLowerAscii(names[i]) == preferred) {
                return i;
            }
        }
    }
    return kNoScheme;
}

SocketSignals::ProxyAuthenticationMethod INetworkAuthentication::AuthMethodFromName(const std::string& name) {
    if (name == BasicAuthentication::GetMethodName()) {
        return SocketSignals::BasicAuthentication;
    }
    if (name == DigestAuthentication::GetMethodName()) {
        return SocketSignals::DigestAuthentication;
    }
    // This includes "digest" in small letters, which Create would accept.
    return SocketSignals::OtherAuthentication;
}

}  // namespace network
