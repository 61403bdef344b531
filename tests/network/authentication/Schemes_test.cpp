/*
 * Checks how an authentication scheme is picked, created and signalled, and how the basic scheme
 * hands out its token. ChooseMostSecure yields an index into the offered names, Create turns a
 * name into an object, and AuthMethodFromName maps a name to a signal. The first two ignore letter
 * case, the last does not.
 */
#include "network/authentication/BasicAuthentication.h"
#include "network/authentication/DigestAuthentication.h"
#include "network/authentication/INetworkAuthentication.h"

#include "support/network/RecordingConnectivity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network {
namespace {

TEST(AuthenticationSchemes, DigestIsPreferredToBasicWhateverTheOrderAndLetterCase) {
    // The result is a position in the offered list. Between two spellings of the same scheme the
    // first wins, and a name has to match as a whole, so "digestive" is no digest.
    const struct {
        std::vector<std::string> offered;
        std::size_t chosen;
    } cases[] = {
        {{"Basic", "NTLM", "DIGEST"}, 2},
        {{"digest", "basic"}, 0},
        {{"basic", "Basic"}, 0},
        {{"Negotiate", "bAsIc"}, 1},
        {{"NTLM"}, INetworkAuthentication::kNoScheme},
        {{"NTLM", "Negotiate", "digestive"}, INetworkAuthentication::kNoScheme},
        {{}, INetworkAuthentication::kNoScheme},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(INetworkAuthentication::ChooseMostSecure(c.offered), c.chosen) << testing::PrintToString(c.offered);
    }
}

TEST(AuthenticationSchemes, CreateKnowsBasicAndDigestInAnyLetterCaseOnly) {
    auto connectivity = std::make_shared<testsupport::RecordingConnectivity>();
    const auto digest = INetworkAuthentication::Create("DiGeSt", connectivity, "http://target.test:443");
    // Stops the test here on null, because the next line dereferences the pointer.
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(digest->GetMethod(), "Digest");
    EXPECT_NE(dynamic_cast<DigestAuthentication*>(digest.get()), nullptr);
    const auto basic = INetworkAuthentication::Create("BASIC", connectivity, "http://target.test:443");
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->GetMethod(), "Basic");
    EXPECT_NE(dynamic_cast<BasicAuthentication*>(basic.get()), nullptr);
    EXPECT_EQ(INetworkAuthentication::Create("ntlm", connectivity, "http://target.test:443"), nullptr);
    EXPECT_EQ(INetworkAuthentication::Create("", connectivity, "http://target.test:443"), nullptr);
}

TEST(AuthenticationSchemes, SignalledMethodComesFromTheExactSchemeName) {
    EXPECT_EQ(INetworkAuthentication::AuthMethodFromName("Basic"), SocketSignals::BasicAuthentication);
    EXPECT_EQ(INetworkAuthentication::AuthMethodFromName("Digest"), SocketSignals::DigestAuthentication);
    // Unlike Create, this lookup is sensitive to letter case, so "digest" falls into the same
    // group as an unknown name.
    EXPECT_EQ(INetworkAuthentication::AuthMethodFromName("digest"), SocketSignals::OtherAuthentication);
    EXPECT_EQ(INetworkAuthentication::AuthMethodFromName("NTLM"), SocketSignals::OtherAuthentication);
}

TEST(BasicAuthentication, TokenIsBase64OfUserColonPasswordAndEachCredentialPairIsTriedOnce) {
    auto connectivity = std::make_shared<testsupport::RecordingConnectivity>();
    BasicAuthentication basic(connectivity);
    basic.SetToken("realm=\"ignored\"");

    EXPECT_EQ(basic.GetToken(), "");
    EXPECT_FALSE(basic.CanContinue());

    connectivity->SetProxyCredentials("alice", "");
    // A user without a password counts as no credentials, so the token stays empty.
    EXPECT_EQ(basic.GetToken(), "");
    EXPECT_FALSE(basic.CanContinue());

    connectivity->SetProxyCredentials("Aladdin", "open sesame");
    EXPECT_EQ(basic.GetToken(), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // CanContinue has a side effect: the first true uses up the attempt for this pair, and the
    // next call gives false. Fetching the token before it does not use the attempt up.
    EXPECT_TRUE(basic.CanContinue());
    // The proxy turned them down: unchanged, they are not sent again.
    EXPECT_FALSE(basic.CanContinue());
    // The token can still be fetched after the attempt is spent, and fetching it does not grant
    // another.
    EXPECT_EQ(basic.GetToken(), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_FALSE(basic.CanContinue());

    connectivity->SetProxyCredentials("Aladdin", "open sesame!");
    // A changed password alone makes a new pair, which gets one attempt of its own.
    EXPECT_TRUE(basic.CanContinue());
    EXPECT_FALSE(basic.CanContinue());
    EXPECT_FALSE(basic.TryReauthenticate());
}

}  // namespace
}  // namespace network
