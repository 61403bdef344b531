/*
 * Checks digest proxy authentication from parsing a challenge to deciding whether to answer the
 * next one. The challenge goes in through SetToken, the credentials come from a shared
 * connectivity double, and GetToken joins both into the reply parameters, which parametersOf
 * splits again so that tests can compare single values. The retry test runs rounds of SetToken,
 * CanContinue and GetToken in that order, since what was answered in one round limits the next.
 * The client nonce changes from token to token unless the constructor is given one, so the known
 * response is checked with a given nonce.
 */
#include "network/authentication/DigestAuthentication.h"
#include "network/authentication/DigestKeyValueDictionary.h"

#include "common/cryptography/RandomSequence.h"

#include "support/network/RecordingConnectivity.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace network {
namespace {

using Pairs = std::map<std::string, std::string>;

// The parameters of a token, quotes taken off.
Pairs parametersOf(const std::string& token) {
    Pairs pairs;
    // Group 3 holds a quoted value and group 4 a bare one. A quoted value is taken up to its
    // closing quote, so a comma inside it does not end the parameter.
    const std::regex parameter("([a-z]+)=(\"([^\"]*)\"|([^,]*))(, |$)");
    for (std::sregex_iterator it(token.begin(), token.end(), parameter), end; it != end; ++it) {
        // Asks whether group 3 took part, not whether it has text: opaque="" matches it with an
        // empty string and must still be entered as present.
        pairs[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
    }
    return pairs;
}

TEST(DigestChallenge, ParsesQuotedAndBareValuesCommasBlanksAndRepeats) {
    // Of a repeated key the first value stays, and keys differ by letter case, so Realm stands
    // beside realm. An unclosed quote takes the rest of the text, while text between a closing
    // quote and the next comma is dropped, which loses nonce=y in the fifth case.
    const struct {
        std::string text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"realm=\"proxy realm\", nonce=abc123 , qop=\"auth,auth-int\", opaque=\"5ccc\"",
         {{"realm", "proxy realm"}, {"nonce", "abc123"}, {"qop", "auth,auth-int"}, {"opaque", "5ccc"}}},
        {"realm=\"first\", realm=\"second\", Realm=x", {{"realm", "first"}, {"Realm", "x"}}},
        {"realm=\"x\", nonce=\"abc, def", {{"realm", "x"}, {"nonce", "abc, def"}}},
        {"realm=\"x\" nonce=y", {{"realm", "x"}}},
        {"stale, algorithm=MD5,\r\n\tnonce= n1 ", {{"stale", ""}, {"algorithm", "MD5"}, {"nonce", "n1"}}},
        {"realm=\" padded \",stale=TRUE", {{"realm", " padded "}, {"stale", "TRUE"}}},
        {"  lonely  ", {{"lonely", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DigestKeyValueDictionary::ParseString(c.text), c.pairs) << c.text;
    }
}

class DigestTest : public testing::Test {
protected:
    // Shared with the objects under test, so a test can change the credentials after constructing
    // them and the next call sees the new pair.
    std::shared_ptr<testsupport::RecordingConnectivity> _connectivity =
        std::make_shared<testsupport::RecordingConnectivity>();
};

TEST_F(DigestTest, ResponseMatchesTheExampleOfRfc2617) {
    _connectivity->SetProxyCredentials("Mufasa", "Circle Of Life");
    // The last argument fixes the client nonce. With a random one the response hash could not be
    // compared with a known value.
    DigestAuthentication digest(_connectivity, "GET", "/dir/index.html", "0a4f113b");
    digest.SetToken(
        "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(digest.GetQopOptions(), (std::vector<std::string>{"auth", "auth-int"}));
    // Compares the whole string, so the order of the parameters and their quoting count too: qop
    // and nc are bare, the others quoted.
    EXPECT_EQ(digest.GetToken(),
              "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
              "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

TEST_F(DigestTest, ConnectTokenCarriesTheTargetAndAnEmptyOpaqueWhenNoneWasGiven) {
    _connectivity->SetProxyCredentials("bob", "pw");
    DigestAuthentication digest(_connectivity, "http://target.test:443");
    // The empty entry between the two commas must not turn up among the options.
    digest.SetToken("realm=\"r\", nonce=\"n\", qop=\"auth,,auth-int\"");
    EXPECT_EQ(digest.GetQopOptions(), (std::vector<std::string>{"auth", "auth-int"}));
    const Pairs token = parametersOf(digest.GetToken());
    EXPECT_EQ(token.at("uri"), "http://target.test:443");
    EXPECT_EQ(token.at("opaque"), "");
    EXPECT_EQ(token.count("algorithm"), 0u);
    // HA2 is over "CONNECT:<uri>".
    DigestAuthentication same(_connectivity, "CONNECT", "http://target.test:443", token.at("cnonce"));
    same.SetToken("realm=\"r\", nonce=\"n\"");
    // The response hash covers the client nonce, so the second object was given the one from the
    // first token; otherwise the two could not be equal.
    EXPECT_EQ(parametersOf(same.GetToken()).at("response"), token.at("response"));
}

TEST_F(DigestTest, ClientNoncesAreUnpredictableAndAllElseStaysTheSame) {
    _connectivity->SetProxyCredentials("bob", "pw");
    DigestAuthentication digest(_connectivity, "http://target.test:443");
    digest.SetToken("realm=\"r\", nonce=\"n\", qop=\"auth\", opaque=\"o\"");
    // What a generator seeded with the clock gives during these calls.
    std::set<std::string> clockSeeded{cryptography::RandomHexadecimalSequence(8, 0)};
    std::set<std::string> clientNonces;
    const Pairs first = parametersOf(digest.GetToken());
    for (int i = 0; i < 20; ++i) {
        Pairs token = parametersOf(digest.GetToken());
        EXPECT_TRUE(std::regex_match(token.at("cnonce"), std::regex("[0-9A-Za-z]{8}"))) << token.at("cnonce");
        EXPECT_EQ(token.at("nc"), "00000001");
        EXPECT_NE(token.at("response"), first.at("response"));
        clientNonces.insert(token.at("cnonce"));
        // The client nonce and the response that depends on it are the two values that may differ;
        // without them the token must equal the first one.
        token.erase("cnonce");
        token.erase("response");
        Pairs rest = first;
        rest.erase("cnonce");
        rest.erase("response");
        EXPECT_EQ(token, rest);
    }
    // Sampled a second time after the loop, so that a clock tick during the loop leaves the values
    // from both ends in the set.
    clockSeeded.insert(cryptography::RandomHexadecimalSequence(8, 0));
    // The set drops duplicates, so 20 entries mean that none of the 20 nonces came twice.
    EXPECT_EQ(clientNonces.size(), 20u);
    for (const std::string& predictable : clockSeeded) {
        EXPECT_EQ(clientNonces.count(predictable), 0u) << predictable;
    }
}

TEST_F(DigestTest, WithoutUserOrPasswordNothingIsSentAndNothingContinues) {
    DigestAuthentication digest(_connectivity, "http://target.test:443");
    digest.SetToken("realm=\"r\", nonce=\"n\"");
    // The first element spells out its type so that the list's element type can be deduced; the
    // braced ones after it convert to that type.
    for (const auto& [user, password] : {std::pair<std::string, std::string>{"", ""}, {"bob", ""}, {"", "pw"}}) {
        _connectivity->SetProxyCredentials(user, password);
        EXPECT_EQ(digest.GetToken(), "");
        EXPECT_FALSE(digest.CanContinue());
    }
    EXPECT_FALSE(digest.TryReauthenticate());
}

TEST_F(DigestTest, RefusedCredentialsAreNotSentAgainUnlessOnlyTheNonceWentStale) {
    _connectivity->SetProxyCredentials("bob", "wrong");
    DigestAuthentication digest(_connectivity, "http://target.test:443");

    // The first challenge: nothing has been answered yet.
    digest.SetToken("realm=\"r\", nonce=\"n1\"");
    EXPECT_TRUE(digest.CanContinue());
    EXPECT_NE(digest.GetToken(), "");
    // Refused: the same credentials get no second try.
    digest.SetToken("realm=\"r\", nonce=\"n2\"");
    EXPECT_FALSE(digest.CanContinue());
    // Nor when the proxy claims a stale nonce without handing a new one.
    digest.SetToken("realm=\"r\", nonce=\"n1\", stale=true");
    // n1 was answered in the first round. The challenge with n2 in between got no token, so going
    // back to n1 brings nothing new.
    EXPECT_FALSE(digest.CanContinue());

    // A stale nonce with a fresh one is answered again, a few times in a row.
    for (unsigned i = 0; i < DigestAuthentication::kMaxStaleRetries; ++i) {
        // The nonce differs in each round (s0, s1 and so on), as a repeated one would be refused
        // whatever the count. The upper-case TRUE must be understood as well.
        digest.SetToken("realm=\"r\", nonce=\"s" + std::to_string(i) + "\", stale=TRUE");
        EXPECT_TRUE(digest.CanContinue()) << i;
        EXPECT_NE(digest.GetToken(), "");
    }
    // This nonce is new too, so what refuses it is the limit of kMaxStaleRetries reached by the
    // loop.
    digest.SetToken("realm=\"r\", nonce=\"last\", stale=true");
    EXPECT_FALSE(digest.CanContinue());

    // New credentials are always worth a try, and start the stale count over.
    _connectivity->SetProxyCredentials("bob", "right");
    EXPECT_TRUE(digest.CanContinue());
    EXPECT_NE(digest.GetToken(), "");
    // Would be refused if the count from the loop still stood, so a true result here shows that
    // the new credentials reset it.
    digest.SetToken("realm=\"r\", nonce=\"fresh\", stale=true");
    EXPECT_TRUE(digest.CanContinue());
}

}  // namespace
}  // namespace network
