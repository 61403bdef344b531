// A proxy's 407 answer as the tunnel reads it: the input is its header
// block, whose Proxy-Authenticate values offer the schemes and carry the
// challenges. The scheme chosen answers each challenge it is offered with a
// token that must fit a header line, and a Digest token must carry back the
// challenge's realm, nonce and opaque, and nothing the proxy did not send or
// the tunnel does not write.
#include "network/authentication/DigestKeyValueDictionary.h"
#include "network/authentication/INetworkAuthentication.h"
#include "network/http/AsyncHTTPResponseData.h"
#include "network/http/StreamBufText.h"
#include "support/network/RecordingConnectivity.h"

#include "fuzz/support/FuzzInput.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <set>

namespace {

struct Offer {
    std::string scheme;
    std::string challenge;
};

Offer offerOf(const std::string& value) {
    const std::size_t blank = value.find_first_of(" \t");
    return blank == std::string::npos ? Offer{value, {}} : Offer{value.substr(0, blank), value.substr(blank + 1)};
}

std::string valueOf(const std::map<std::string, std::string>& pairs, const std::string& key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

void checkDigestToken(const std::string& token, const std::string& challenge) {
    static const std::set<std::string> written = {"username", "realm",  "nonce",    "uri",   "qop",
                                                  "nc",       "cnonce", "response", "opaque"};
    const auto sent = network::DigestKeyValueDictionary::ParseString(challenge);
    const auto answered = network::DigestKeyValueDictionary::ParseString(token);
    for (const auto& [key, value] : answered) {
        fuzzsupport::require(written.count(key) == 1, "a token holds only the parameters the tunnel writes");
    }
    fuzzsupport::require(valueOf(answered, "username") == "proxy user", "a token names the user it was given");
    for (const char* key : {"realm", "nonce", "opaque"}) {
        fuzzsupport::require(valueOf(answered, key) == valueOf(sent, key), "a token carries back the challenge");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    network::URL url;
    network::ParseURL("http://proxy.test:3128", url);
    network::AsyncHTTPResponseData response(url);
    testsupport::appendText(response.ReceiveBuffer(), fuzzsupport::text(data, size) + "\r\n\r\n");
    response.ParseHeaders();
    const std::vector<std::string> values = response.GetHeaders().GetHeaders("Proxy-Authenticate");

    std::vector<std::string> names;
    for (const std::string& value : values) {
        names.push_back(boost::algorithm::to_lower_copy(offerOf(value).scheme));
    }
    const std::size_t chosen = network::INetworkAuthentication::ChooseMostSecure(names);
    if (chosen == network::INetworkAuthentication::kNoScheme) {
        return 0;
    }
    fuzzsupport::require(chosen < names.size(), "the scheme chosen is one offered");
    auto connectivity = std::make_shared<testsupport::RecordingConnectivity>();
    connectivity->SetProxyCredentials("proxy user", "pass, \"word\"");
    auto authentication =
        network::INetworkAuthentication::Create(offerOf(values[chosen]).scheme, connectivity, "target.test:443");
    fuzzsupport::require(authentication != nullptr, "a scheme chosen can be made");
    // The proxy answers every attempt with its challenges again, in order.
    for (std::size_t attempt = 0; attempt < values.size() && authentication->CanContinue(); ++attempt) {
        const Offer offer = offerOf(values[attempt]);
        if (boost::algorithm::to_lower_copy(offer.scheme) != names[chosen]) {
            continue;
        }
        authentication->SetToken(offer.challenge);
        const std::string token = authentication->GetToken();
        // Bytes the proxy sent come back to it as they were, a zero byte too;
        // a line break would end the header.
        fuzzsupport::require(token.find_first_of("\r\n") == std::string::npos, "a token fits a header line");
        if (authentication->GetMethod() == "Digest") {
            checkDigestToken(token, offer.challenge);
        }
    }
    return 0;
}
