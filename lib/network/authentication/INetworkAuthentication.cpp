#include "network/authentication/INetworkAuthentication.h"

#include "network/authentication/BasicAuthentication.h"
#include "network/authentication/DigestAuthentication.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <locale>

namespace network {

namespace {

std::string lowercase(const std::string& text) {
    return boost::algorithm::to_lower_copy(text, std::locale::classic());
}

// The schemes we speak, most secure first.
const std::vector<std::string>& preferredSchemes() {
    static const std::vector<std::string> schemes{lowercase(DigestAuthentication::GetMethodName()),
                                                  lowercase(BasicAuthentication::GetMethodName())};
    return schemes;
}

}  // namespace

std::unique_ptr<INetworkAuthentication> INetworkAuthentication::Create(
    const std::string& scheme, std::shared_ptr<INetworkConnectivity> connectivity, const std::string& uri) {
    const std::string name = lowercase(scheme);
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
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (lowercase(names[i]) == preferred) {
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
    return SocketSignals::OtherAuthentication;
}

}  // namespace network
