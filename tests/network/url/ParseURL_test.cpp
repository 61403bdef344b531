/*
 * Runs tables of texts through ParseURL and then checks the methods of the URL it fills. The
 * parser tests compare every field even when the text is refused, because what was written before
 * the failure is part of the expected result. A port of 0 stands for no port until SetDefaultPort
 * is called, and the path and the fragment keep their escapes while the query is held decoded. The
 * later tests build on this to check the text forms, lower-casing, default ports and replacement
 * by a relative URL.
 */
#include "network/url/URL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network {
namespace {

using Query = std::vector<URL::QueryPair>;

struct ParseCase {
    std::string text;
    bool parses;
    std::string scheme;
    std::string host;
    std::uint32_t port;
    std::string path;
    // Pairs in the order of the text, decoded once: "%2541" becomes "%41", not "A". "a" and "a="
    // both give an empty value.
    Query query;
    std::string fragment;
};

void expectParse(const ParseCase& c) {
    URL url;
    EXPECT_EQ(ParseURL(c.text, url), c.parses) << c.text;
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.query, c.query) << c.text;
    EXPECT_EQ(url.fragment, c.fragment) << c.text;
}

TEST(ParseURL, AcceptsTheGrammarAndFillsEveryField) {
    // The path takes a malformed "%zz" as it stands, which a query refuses. A "+" in a query stays
    // a plus: "%41%2B+" gives "A++".
    const ParseCase cases[] = {
        {"https://h1.a.b:8443/a/b?x=1&y=%41#top", true, "https", "h1.a.b", 8443, "/a/b", {{"x", "1"}, {"y", "A"}}, "top"},
        {"//host/p", true, "", "host", 0, "/p", {}, ""},
        {"http://host", true, "http", "host", 0, "", {}, ""},
        {"http://host/", true, "http", "host", 0, "/", {}, ""},
        {"http://host:0/", true, "http", "host", 0, "/", {}, ""},
        {"http://host:65535/", true, "http", "host", 65535, "/", {}, ""},
        {"http://10.0.0.1:81", true, "http", "10.0.0.1", 81, "", {}, ""},
        {"ftps://Host.A.B/x", true, "ftps", "Host.A.B", 0, "/x", {}, ""},
        {"wss://h?q=1", true, "wss", "h", 0, "", {{"q", "1"}}, ""},
        {"ws://h#f", true, "ws", "h", 0, "", {}, "f"},
        {"http://host/p?a", true, "http", "host", 0, "/p", {{"a", ""}}, ""},
        {"http://host/p?a=", true, "http", "host", 0, "/p", {{"a", ""}}, ""},
        {"http://host/p?a=%41%2B+", true, "http", "host", 0, "/p", {{"a", "A++"}}, ""},
        {"http://host/p?k=%C3%A9", true, "http", "host", 0, "/p", {{"k", "\xC3\xA9"}}, ""},
        {"http://host/p?k=%2541", true, "http", "host", 0, "/p", {{"k", "%41"}}, ""},
        {"http://host/p?k=/x+\x80", true, "http", "host", 0, "/p", {{"k", "/x+\x80"}}, ""},
        {"http://host/a%20b", true, "http", "host", 0, "/a%20b", {}, ""},
        {"http://host/a%zz", true, "http", "host", 0, "/a%zz", {}, ""},
        {"http://host/!$&'()*+,;=:@~", true, "http", "host", 0, "/!$&'()*+,;=:@~", {}, ""},
        {"http://host/p#a/b?c%", true, "http", "host", 0, "/p", {}, "a/b?c%"},
    };
    for (const auto& c : cases) {
        expectParse(c);
    }
}

// A refused text leaves what was recognised before the failure; callers that
// ignore the result go on with it.
TEST(ParseURL, RefusesAndKeepsWhatWasRecognisedBeforeTheFailure) {
    // The parser keeps the piece in hand, not only finished ones: "httpx" leaves the scheme
    // "http", "/a b" leaves the path "/a", and "?a=%zz" leaves the key a with an empty value.
    // "HTTP" leaves nothing, since schemes are matched in lower case.
    const ParseCase cases[] = {
        {"HTTP://host/", false, "", "", 0, "", {}, ""},
        {"file:///tmp", false, "", "", 0, "", {}, ""},
        {"host/path", false, "", "", 0, "", {}, ""},
        {"mailto:x", false, "", "", 0, "", {}, ""},
        {"httpx://h", false, "http", "", 0, "", {}, ""},
        {"https//h", false, "https", "", 0, "", {}, ""},
        {"http://[::1]:8080/", false, "http", "", 0, "", {}, ""},
        {"http://host/a b", false, "http", "host", 0, "/a", {}, ""},
        {"http://host/p?", false, "http", "host", 0, "/p", {}, ""},
        {"http://host/p?a=1&", false, "http", "host", 0, "/p", {{"a", "1"}}, ""},
        {"http://host/p?=1", false, "http", "host", 0, "/p", {}, ""},
        {"http://host/p?a=b=c", false, "http", "host", 0, "/p", {{"a", "b"}}, ""},
        {"http://host/p?a=b?c", false, "http", "host", 0, "/p", {{"a", "b"}}, ""},
        {"http://host/p?a b", false, "http", "host", 0, "/p", {{"a", ""}}, ""},
        {"http://host/p?a=%zz", false, "http", "host", 0, "/p", {{"a", ""}}, ""},
        {"http://host/p?a=1&&b", false, "http", "host", 0, "/p", {{"a", "1"}}, ""},
        {"http://host/a<b", false, "http", "host", 0, "/a", {}, ""},
        {"http://host/a|b", false, "http", "host", 0, "/a", {}, ""},
        {"http://host/a\x80", false, "http", "host", 0, "/a", {}, ""},
        {"http://host/p#a b", false, "http", "host", 0, "/p", {}, "a"},
        {"http://host/p#a#b", false, "http", "host", 0, "/p", {}, "a"},
        {"http://host/p#{", false, "http", "host", 0, "/p", {}, ""},
    };
    for (const auto& c : cases) {
        expectParse(c);
    }
}

// After host[:port] only a path, a query, a fragment or the end may follow.
// Userinfo and host bytes outside the grammar used to pass with the text
// before them as the host ("http://a:b@host/" gave host "a"), so a host check
// on our side looked at another host than the one a full parser connects to.
// Ports that do not fit a TCP port are refused the same way.
TEST(ParseURL, RefusesWhatFollowsTheHostWhenItIsNotAPathQueryOrFragment) {
    // A port is kept only if its digits give at most 65535: 65536 leaves 0, and so does
    // 4294967296, which is 2 to the power of 32 and would wrap round to 0 in 32 bits. In
    // "host:80:81" the 80 is complete and stays.
    const ParseCase cases[] = {
        {"http://a:b@host/", false, "http", "a", 0, "", {}, ""},
        {"http://user@host/", false, "http", "user", 0, "", {}, ""},
        {"wss://x.allowed.com:1@elsewhere/", false, "wss", "x.allowed.com", 1, "", {}, ""},
        {"http://a_b.c/", false, "http", "a", 0, "", {}, ""},
        {"http://host:abc/", false, "http", "host", 0, "", {}, ""},
        {"http://host:/", false, "http", "host", 0, "", {}, ""},
        {"http://host:80:81/", false, "http", "host", 80, "", {}, ""},
        {"http://host:65536/", false, "http", "host", 0, "", {}, ""},
        {"http://host:99999/", false, "http", "host", 0, "", {}, ""},
        {"http://host:4294967296/", false, "http", "host", 0, "", {}, ""},
        {"http://host\\evil/", false, "http", "host", 0, "", {}, ""},
    };
    for (const auto& c : cases) {
        expectParse(c);
    }
}

TEST(URL, TextFormsWriteTheQueryEncodedOnceAndPathAndFragmentAsParsed) {
    URL url;
    ASSERT_TRUE(ParseURL("https://h1.a.b:8443/a/b?x=1&y=%41#top", url));
    EXPECT_EQ(url.ToURLString(), "https://h1.a.b:8443/a/b?x=1&y=A#top");
    EXPECT_EQ(url.ToHTTPGetString(), "/a/b?x=1&y=A#top");
    EXPECT_EQ(url.ToHTTPConnectString(), "h1.a.b:8443");

    URL escapes;
    // The value decoded to "%41" must have its percent sign escaped again, or the next reader
    // would see "A". A pair with an empty value is written without "=", and "%2F" and "%zz" in the
    // path pass through untouched.
    ASSERT_TRUE(ParseURL("http://h/a%2Fb%zz?k=%2541&e&s=a%20b#f%2F", escapes));
    EXPECT_EQ(escapes.ToHTTPGetString(), "/a%2Fb%zz?k=%2541&e&s=a%20b#f%2F");

    URL schemeless;
    ASSERT_TRUE(ParseURL("//host/p", schemeless));
    // Without a scheme there is no default to set. The text form also drops the "//", so ParseURL
    // would refuse "host/p" if it were read back.
    schemeless.SetDefaultPort();
    EXPECT_EQ(schemeless.port, 0u);
    EXPECT_EQ(schemeless.ToURLString(), "host/p");

    URL bare;
    ASSERT_TRUE(ParseURL("http://host", bare));
    EXPECT_EQ(bare.ToHTTPGetString(), "");
    EXPECT_EQ(bare.ToHTTPConnectString(), "host");
    // From here on the port is no longer 0, so it is written out even though it is the default for
    // http.
    bare.SetDefaultPort();
    EXPECT_EQ(bare.ToURLString(), "http://host:80");
}

TEST(URL, NormalizeLowersSchemeAndHostOnly) {
    URL url;
    // The fields are set by hand because ParseURL refuses an upper-case scheme.
    url.scheme = "HTTPS";
    url.host = "Host.A.B";
    url.path = "/Path";
    url.fragment = "Frag";
    url.query = {{"Q", "V"}};
    url.Normalize();
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.host, "host.a.b");
    EXPECT_EQ(url.path, "/Path");
    EXPECT_EQ(url.fragment, "Frag");
    EXPECT_EQ(url.query, (Query{{"Q", "V"}}));
}

TEST(URL, DefaultPortsByExactScheme) {
    const struct {
        std::string scheme;
        std::uint32_t port;
        std::uint32_t afterSetDefault;
        // Asked after SetDefaultPort: http with port 0 has become 80 and counts as default, while
        // ftp keeps 0 and does not. "HTTP" is not recognised either, so such a scheme has to be
        // lower-cased by Normalize first.
        bool isDefault;
    } cases[] = {
        {"http", 0, 80, true},     {"ws", 0, 80, true},       {"https", 0, 443, true}, {"wss", 443, 443, true},
        {"https", 80, 80, false},  {"http", 8080, 8080, false}, {"ftp", 0, 0, false},  {"ftp", 21, 21, false},
        {"", 0, 0, false},         {"HTTP", 0, 0, false},
    };
    for (const auto& c : cases) {
        URL url;
        url.scheme = c.scheme;
        url.port = c.port;
        url.SetDefaultPort();
        EXPECT_EQ(url.port, c.afterSetDefault) << c.scheme << " " << c.port;
        EXPECT_EQ(url.IsDefaultPort(), c.isDefault) << c.scheme << " " << c.port;
    }
    // An explicit ":0" cannot be told from no port, so it too becomes 80.
    URL zero;
    ASSERT_TRUE(ParseURL("http://host:0/", zero));
    zero.SetDefaultPort();
    EXPECT_EQ(zero.port, 80u);
}

TEST(URL, SetRelativeURLReplacesPathQueryAndFragmentWithoutMerging) {
    // Nothing is resolved against the old path: "b" becomes the path "b", and "?q=2" leaves the
    // path empty. The query is read more leniently than by ParseURL: "c=%zz" is dropped, an empty
    // key is kept, and "+" becomes a space.
    const struct {
        std::string relative;
        std::string path;
        Query query;
        std::string fragment;
    } cases[] = {
        {"/new?a=1&b&c=%zz#f", "/new", {{"a", "1"}}, "f"},
        {"?q=2", "", {{"q", "2"}}, ""},
        {"/p", "/p", {}, ""},
        {"b", "b", {}, ""},
        {"#only", "", {}, "only"},
        {"/p?=v&n=&x=a+b%41&", "/p", {{"", "v"}, {"n", ""}, {"x", "a bA"}}, ""},
        {"/p?a=1#f?x=2", "/p", {{"a", "1"}}, "f?x=2"},
        // What cannot stand in a request line is escaped; escapes stay.
        {"/a b\t%41#f g", "/a%20b%09%41", {}, "f%20g"},
        {"/x HTTP/1.1\r\nX: y", "/x%20HTTP/1.1%0D%0AX:%20y", {}, ""},
        {"/\xC3\xA9\x7F\x01", "/%C3%A9%7F%01", {}, ""},
    };
    for (const auto& c : cases) {
        URL url;
        // Every row starts from a URL with all parts filled, so a part that should have been
        // cleared would show.
        ASSERT_TRUE(ParseURL("https://h:444/old?x=1#frag", url));
        url.SetRelativeURL(c.relative);
        EXPECT_EQ(url.scheme, "https");
        EXPECT_EQ(url.host, "h");
        EXPECT_EQ(url.port, 444u);
        EXPECT_EQ(url.path, c.path) << c.relative;
        EXPECT_EQ(url.query, c.query) << c.relative;
        EXPECT_EQ(url.fragment, c.fragment) << c.relative;
    }
}

}  // namespace
}  // namespace network
