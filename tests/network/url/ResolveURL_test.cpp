/*
 * Tests resolving a reference against a base URL, and masking secret values in text meant for a
 * log. The resolving cases start from a base that must parse, resolve a reference into a fresh URL
 * and compare its text or its parts; the refused ones check that the output is left alone. The
 * masking cases compare text with text, and the last one passes a parsed URL instead.
 */
#include "network/url/ResolveURL.h"
#include "network/url/URLForLog.h"

#include <gtest/gtest.h>

#include <string>

namespace network {
namespace {

// A failed parse is reported with its text but doesn't end the test: ASSERT_TRUE needs a function
// that returns void, so the caller goes on with whatever the URL then holds.
URL parsed(const std::string& text) {
    URL url;
    EXPECT_TRUE(ParseURL(text, url)) << text;
    return url;
}

TEST(ResolveURLReference, ResolvesRelativeReferencesAsTheStandardDoes) {
    // The standard's own examples, on its base, and those a Location meets.
    const URL base = parsed("http://a/b/c/d;p?q=1");
    const struct {
        std::string reference;
        std::string resolved;
    } cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y=2", "http://a/b/c/d;p?y=2"},
        {"g?y=2", "http://a/b/c/g?y=2"},
        {"#s", "http://a/b/c/d;p?q=1#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"https://other:8443/x?k=v", "https://other:8443/x?k=v"},
    };
    for (const auto& c : cases) {
        URL resolved;
        ASSERT_TRUE(ResolveURLReference(base, c.reference, resolved)) << c.reference;
        EXPECT_EQ(resolved.ToURLString(), c.resolved) << c.reference;
    }
}

TEST(ResolveURLReference, KeepsTheBasePortAndDropsItsFragment) {
    URL resolved;
    // The reference names no host, so scheme, host and port come from the base, while its own path
    // and query replace the base's.
    ASSERT_TRUE(ResolveURLReference(parsed("http://h:8080/old#frag"), "/next?a=1", resolved));
    EXPECT_EQ(resolved.scheme, "http");
    EXPECT_EQ(resolved.host, "h");
    EXPECT_EQ(resolved.port, 8080u);
    EXPECT_EQ(resolved.path, "/next");
    EXPECT_EQ(resolved.query, (std::vector<URL::QueryPair>{{"a", "1"}}));
    EXPECT_EQ(resolved.fragment, "");
}

TEST(ResolveURLReference, RefusesWhatIsNoURLInsteadOfTakingItAsAPath) {
    // "https://u@other/" once became a request target sent to the first
    // host; none of these names a target at all.
    const URL base = parsed("https://h/p");
    for (const std::string reference : {"", "https://u@other/", "https://other:99999/", "mailto:x@y", "javascript:x",
                                        "/a b", "//", "http://", "/p?a=%zz"}) {
        URL resolved;
        // A marker that would be lost if a refused reference had already filled part of the
        // output.
        resolved.host = "untouched";
        EXPECT_FALSE(ResolveURLReference(base, reference, resolved)) << reference;
        EXPECT_EQ(resolved.host, "untouched") << reference;
    }
}

TEST(URLForLog, MasksTheValuesOfSecretItemsOnly) {
    // Names are compared after decoding: "%74" is "t", so the value of "%74oken" is masked, yet
    // the log keeps the name's spelling. Capitals as in "API-Key" don't prevent the mask, and
    // "plain", which has no value, stays as it is.
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"https://h/up?token=abc&id=7", "https://h/up?token=***&id=7"},
        {"https://h/up?id=7&access_token=abc#x", "https://h/up?id=7&access_token=***#x"},
        {"https://h/cb#state=1&id_token=abc", "https://h/cb#state=1&id_token=***"},
        {"/p?%74oken=abc&API-Key=k&Password=p&pin=1234&plain", "/p?%74oken=***&API-Key=***&Password=***&pin=***&plain"},
        {"http://h/nothing/secret", "http://h/nothing/secret"},
        {"not a url ?sig=zz", "not a url ?sig=***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLForLog(c.text), c.logged) << c.text;
    }
    URL url = parsed("https://h/up?token=a%20b");
    EXPECT_EQ(URLForLog(url), "https://h/up?token=***");
}

}  // namespace
}  // namespace network
