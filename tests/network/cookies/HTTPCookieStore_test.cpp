/*
 * Checks how the cookie store reads Set-Cookie texts, decides what to keep and builds the Cookie
 * header for a request. Set parses a text, optionally with the URL it came from, and reports
 * whether a cookie was added, replaced, removed or not stored; Get picks the held cookies that
 * match a URL's host, path, scheme and the present time. Time comes from a function given to the
 * store, which the fixture ties to _now, so tests move the clock by assigning to it. Cookies are
 * told apart by name and keep the place of their first insertion.
 */
#include "network/cookies/HTTPCookieStore.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <string>

namespace network {
namespace {

// Parses a URL, normalizes it and fills in the default port. A text that does not parse fails the
// test, yet the function still returns. Tests that need the host's letter case kept call ParseURL
// themselves.
URL at(const std::string& text) {
    URL url;
    EXPECT_TRUE(ParseURL(text, url)) << text;
    url.Normalize();
    url.SetDefaultPort();
    return url;
}

// Takes the form "2030-06-01 12:00:00".
datetime::CDateTime utc(const std::string& text) {
    return datetime::CDateTime(boost::posix_time::time_from_string(text));
}

class CookieStoreTest : public ::testing::Test {
protected:
    // Has to stand before _store, whose clock reads it through the captured this at the moment of
    // the call and not once at construction.
    datetime::CDateTime _now = utc("2030-06-01 12:00:00");
    HTTPCookieStore _store{[this] { return _now; }};
};

TEST_F(CookieStoreTest, ReadsNameValueAndAttributesOfASetCookieHeader) {
    EXPECT_EQ(_store.Set("sid=abc; Path=/; Secure; HttpOnly", at("https://h.a.b/login")), HTTPCookieStore::Added);
    ASSERT_EQ(_store.Cookies().size(), 1u);
    const HTTPCookie sid = _store.Cookies().front();
    EXPECT_EQ(sid.key, "sid");
    EXPECT_EQ(sid.value, "abc");
    EXPECT_EQ(sid.path, "/");
    EXPECT_TRUE(sid.secure);
    EXPECT_TRUE(sid.httpOnly);
    // No date at all marks a cookie without a set lifetime.
    EXPECT_TRUE(sid.expires.IsNotADateTime());
    // Without a Domain attribute the cookie takes the host it came from and is bound to exactly
    // that host, which is why k.a.b gets nothing below.
    EXPECT_TRUE(sid.hostOnly);
    EXPECT_EQ(sid.domain, "h.a.b");
    EXPECT_EQ(_store.Get(at("https://h.a.b/x")), "sid=abc");
    EXPECT_EQ(_store.Get(at("http://h.a.b/x")), "");
    // Nothing goes to a wss URL, although its host and path match.
    EXPECT_EQ(_store.Get(at("wss://h.a.b/x")), "");
    EXPECT_EQ(_store.Get(at("https://k.a.b/x")), "");

    // The name ends at the first "=", so "a=b=c" has the value "b=c". Blanks around a part are
    // dropped, but not those before the "=" of an attribute, so "Path = /x" sets no path. Secure
    // with a value does not count, a date that cannot be read is passed over, and of two paths the
    // last one holds.
    const struct {
        std::string text;
        std::string key;
        std::string value;
        std::string path;
        bool secure;
        bool expires;
    } cases[] = {
        {"a=b=c", "a", "b=c", "", false, false},
        {"  a=1  ;  Path=/x  ", "a", "1", "/x", false, false},
        {"a=1; Path = /x", "a", "1", "", false, false},
        {"a=1; Secure=yes", "a", "1", "", false, false},
        {"a=1; secure; PATH=/p; path=/q", "a", "1", "/q", true, false},
        {"a=1; Expires=tomorrow", "a", "1", "", false, false},
        {"a=1; expires=Wed, 21 Oct 2037 07:28:00 GMT", "a", "1", "", false, true},
        {"a=1;;; ;Unknown=1", "a", "1", "", false, false},
        {"=v", "", "v", "", false, false},
    };
    for (const auto& c : cases) {
        // A new store for each case, since the shared name "a" would otherwise give Replaced
        // instead of Added.
        HTTPCookieStore store;
        EXPECT_EQ(store.Set(c.text), HTTPCookieStore::Added) << c.text;
        ASSERT_EQ(store.Cookies().size(), 1u) << c.text;
        const HTTPCookie cookie = store.Cookies().front();
        EXPECT_EQ(cookie.key, c.key) << c.text;
        EXPECT_EQ(cookie.value, c.value) << c.text;
        EXPECT_EQ(cookie.path, c.path) << c.text;
        EXPECT_EQ(cookie.secure, c.secure) << c.text;
        EXPECT_EQ(!cookie.expires.IsNotADateTime(), c.expires) << c.text;
        // Set without a URL there is no host to bind the cookie to.
        EXPECT_FALSE(cookie.hostOnly) << c.text;
    }
    HTTPCookieStore unnamed;
    unnamed.Set("=v");
    // An empty name is still a name: the cookie is kept and sent with its "=". Without a domain it
    // goes to any host.
    EXPECT_EQ(unnamed.Get(at("http://any/")), "=v");
    // A first part without "=" names no cookie.
    EXPECT_EQ(unnamed.Set("flag; Path=/"), HTTPCookieStore::NothingStored);
    EXPECT_EQ(unnamed.Set(""), HTTPCookieStore::NothingStored);
    // The two refused texts must leave the cookie already held alone.
    EXPECT_EQ(unnamed.Cookies().size(), 1u);
}

TEST_F(CookieStoreTest, MatchesDomainPathAndSchemeOfTheRequest) {
    _store.Set("a=1", at("https://other.a.b/"));
    _store.Set("b=2; Domain=.a.b", at("https://x.a.b/"));
    // Set without a URL and without a Domain, so it matches both hosts asked for below.
    _store.Set("c=3");
    EXPECT_EQ(_store.Get(at("https://x.a.b/")), "b=2; c=3");
    EXPECT_EQ(_store.Get(at("https://elsewhere.example/")), "c=3");

    HTTPCookieStore sameHost;
    sameHost.Set("a=1", at("https://x.a.b/"));
    sameHost.Set("b=2; Domain=.a.b", at("https://x.a.b/"));
    EXPECT_EQ(sameHost.Get(at("https://x.a.b/")), "a=1; b=2");

    HTTPCookieStore domains;
    // Set without a URL, the two spellings differ: "a.b" covers the host itself and those below
    // it, while ".a.b" covers just those below it.
    domains.Set("plain=1; Domain=a.b");
    domains.Set("dotted=1; Domain=.a.b");
    domains.Set("app=1; Path=/app");
    domains.Set("safe=1; Secure");
    // A domain has to match from a dot onwards: x.a.b falls under a.b, but xa.b does not, and b is
    // too short. The safe cookie needs https, and app needs a path that begins with /app.
    const struct {
        std::string url;
        std::string header;
    } cases[] = {
        {"https://a.b/", "plain=1; safe=1"},
        {"https://x.a.b/", "plain=1; dotted=1; safe=1"},
        {"https://y.x.a.b/", "plain=1; dotted=1; safe=1"},
        {"https://xa.b/", "safe=1"},
        {"https://b/", "safe=1"},
        {"http://X.A.B/app", "plain=1; dotted=1; app=1"},
        {"http://q/app/x", "app=1"},
        {"http://q/apple", "app=1"},
        {"http://q/ap", ""},
        {"http://q", ""},
        {"wss://q/", ""},
    };
    for (const auto& c : cases) {
        // Parsed without Normalize, so that the host X.A.B reaches the store in upper case.
        URL url;
        ASSERT_TRUE(ParseURL(c.url, url));
        url.SetDefaultPort();
        EXPECT_EQ(domains.Get(url), c.header) << c.url;
    }
}

TEST_F(CookieStoreTest, ReplacesInPlaceAndKeepsTheOrderOfFirstInsertion) {
    EXPECT_EQ(_store.Set("x=1"), HTTPCookieStore::Added);
    EXPECT_EQ(_store.Set("y=2"), HTTPCookieStore::Added);
    EXPECT_EQ(_store.Set("x=3; HttpOnly"), HTTPCookieStore::Replaced);
    // The new x stands where the old one stood, ahead of y, and is not moved to the end.
    EXPECT_EQ(_store.Get(at("http://h/")), "x=3; y=2");
    // Replacing takes over the attributes along with the value.
    EXPECT_TRUE(_store.Cookies().front().httpOnly);
}

TEST_F(CookieStoreTest, ExpiryRemovesStoresNothingOrEndsMatchingAtItsInstant) {
    const std::string past = "; Expires=Thu, 01 Jan 1970 00:00:00 GMT";
    // An expired cookie works as a deletion. With nothing of that name held there is nothing to
    // delete, hence NothingStored here and Removed below, once a=1 is present.
    EXPECT_EQ(_store.Set("a=1" + past), HTTPCookieStore::NothingStored);
    EXPECT_TRUE(_store.Cookies().empty());
    _store.Set("a=1");
    EXPECT_EQ(_store.Set("a=2" + past), HTTPCookieStore::Removed);
    EXPECT_TRUE(_store.Cookies().empty());

    _store.Set("later=1; expires=Wed, 21 Oct 2037 07:28:00 GMT");
    _now = utc("2037-10-21 07:27:59");
    EXPECT_EQ(_store.Get(at("http://h/")), "later=1");
    // The instant itself already counts as expired: one second earlier the cookie was still sent.
    _now = utc("2037-10-21 07:28:00");
    EXPECT_EQ(_store.Get(at("http://h/")), "");
    // Expired cookies stay until their name is set or deleted again.
    EXPECT_EQ(_store.Cookies().size(), 1u);
    // The clock still stands at this very instant, so the new cookie arrives expired and takes the
    // held one with it.
    EXPECT_EQ(_store.Set("later=2; expires=Wed, 21 Oct 2037 07:28:00 GMT"), HTTPCookieStore::Removed);
}

TEST_F(CookieStoreTest, DeleteRemovesTheCookieOfTheName) {
    _store.Set("a=1", at("http://one.example/"));
    _store.Set("b=1");
    // The name is enough, without the host the cookie was set for.
    EXPECT_EQ(_store.Delete("a"), HTTPCookieStore::Removed);
    EXPECT_EQ(_store.Get(at("http://one.example/")), "b=1");
    EXPECT_EQ(_store.Delete("a"), HTTPCookieStore::NothingStored);
}

// A response may set cookies for its own host and the domains above it only;
// a Domain elsewhere would let any server plant cookies for another.
TEST_F(CookieStoreTest, RefusesADomainTheOriginHostDoesNotFallUnder) {
    // The origin is x.a.b. It may name itself or a.b, with or without a leading dot and in any
    // letter case. It may not name xa.b, which just ends alike, nor y.x.a.b, which lies below it,
    // and an empty name or a lone dot refuses the cookie altogether.
    const struct {
        std::string domain;
        bool stored;
    } cases[] = {
        {"a.b", true},      {".a.b", true},   {"x.a.b", true}, {"A.B", true},   {".X.A.B", true},
        {"xa.b", false},    {"y.x.a.b", false}, {"bank.example", false}, {"", false}, {".", false},
        {"b.x.a", false},
    };
    for (const auto& c : cases) {
        HTTPCookieStore store;
        // Held beforehand to show that a refused cookie leaves the others in place: the count is
        // then 1 instead of 2.
        store.Set("keep=1", at("https://x.a.b/"));
        const int result = store.Set("sid=1; Domain=" + c.domain, at("https://x.a.b/"));
        EXPECT_EQ(result, c.stored ? HTTPCookieStore::Added : HTTPCookieStore::NothingStored) << c.domain;
        EXPECT_EQ(store.Cookies().size(), c.stored ? 2u : 1u) << c.domain;
    }
    // An address has no domains above it: its own is the only Domain it may
    // name, or one server could set cookies for every address ending alike.
    const struct {
        std::string domain;
        bool stored;
    } addressCases[] = {
        {"10.0.0.1", true}, {"0.0.1", false}, {".0.1", false}, {"1", false}, {"127.1", false},
    };
    for (const auto& c : addressCases) {
        HTTPCookieStore store;
        const int result = store.Set("sid=1; Domain=" + c.domain, at("https://10.0.0.1/"));
        EXPECT_EQ(result, c.stored ? HTTPCookieStore::Added : HTTPCookieStore::NothingStored) << c.domain;
        // Asks for a different address with the same ending, which must get nothing even where the
        // cookie was stored.
        EXPECT_EQ(store.Get(at("https://20.0.0.1/")), "") << c.domain;
    }
    HTTPCookieStore shortForm;
    // An address written in fewer than four parts is still an address, so its last part is no
    // domain above it.
    EXPECT_EQ(shortForm.Set("sid=1; Domain=1", at("https://127.1/")), HTTPCookieStore::NothingStored);

    // A cookie the program sets itself has no origin to check against.
    EXPECT_EQ(_store.Set("sid=1; Domain=bank.example"), HTTPCookieStore::Added);
}

// Domains compare without letter case, in matching and in telling cookies
// apart.
TEST_F(CookieStoreTest, ComparesDomainsWithoutLetterCase) {
    // at() would normalize the host, so this URL is parsed directly to keep its upper-case
    // letters.
    URL upper;
    ASSERT_TRUE(ParseURL("https://H.A.B/", upper));
    _store.Set("host=1", upper);
    _store.Set("dom=1; Domain=A.B", at("https://h.a.b/"));
    EXPECT_EQ(_store.Get(at("https://h.a.b/")), "host=1; dom=1");
    EXPECT_EQ(_store.Get(upper), "host=1; dom=1");

    // Neither the letter case nor the leading dot makes this a second cookie beside the one set
    // with A.B.
    EXPECT_EQ(_store.Set("dom=2; Domain=.a.b", at("https://h.a.b/")), HTTPCookieStore::Replaced);
    EXPECT_EQ(_store.Set("host=2", at("https://h.a.b/")), HTTPCookieStore::Replaced);
    EXPECT_EQ(_store.Get(at("https://h.a.b/")), "host=2; dom=2");
}

// A cookie is its name: a later one of that name takes the place of the one
// held, whatever host or path it came with.
TEST_F(CookieStoreTest, HoldsOneCookieOfEachName) {
    EXPECT_EQ(_store.Set("a=1", at("https://one.example/")), HTTPCookieStore::Added);
    EXPECT_EQ(_store.Set("b=1", at("https://one.example/")), HTTPCookieStore::Added);
    // The path differs from that of the held cookie, which had none, and still no second "a"
    // appears. Its place before b stays as well.
    EXPECT_EQ(_store.Set("a=2; Path=/p", at("https://one.example/")), HTTPCookieStore::Replaced);
    ASSERT_EQ(_store.Cookies().size(), 2u);
    EXPECT_EQ(_store.Cookies().front().value, "2");
    EXPECT_EQ(_store.Cookies().front().path, "/p");
    EXPECT_EQ(_store.Get(at("https://one.example/p")), "a=2; b=1");

    EXPECT_EQ(_store.Set("a=3", at("https://two.example/")), HTTPCookieStore::Replaced);
    // The cookie now belongs to the other host, so the first host loses it and gets b alone.
    EXPECT_EQ(_store.Get(at("https://one.example/p")), "b=1");
    EXPECT_EQ(_store.Get(at("https://two.example/")), "a=3");
}

// Max-Age counts from the moment the cookie is set and comes before
// Expires, wherever each stands; zero or less deletes, as a server does
// with "Max-Age=0".
TEST_F(CookieStoreTest, MaxAgeGivesTheLifetimeBeforeExpires) {
    const std::string future = "; Expires=Wed, 21 Oct 2037 07:28:00 GMT";
    const std::string past = "; Expires=Thu, 01 Jan 1970 00:00:00 GMT";
    // With a lifetime of 60 seconds the cookie is sent after ten seconds but not after a day; with
    // 5 it is stored and already gone at the first check. A number too large to hold counts as a
    // very long lifetime, not as an error. A value that is no whole number is ignored, so Expires
    // decides, or no limit applies if there is none.
    const struct {
        std::string attributes;
        int result;
        // Still sent ten seconds later, and a day later.
        bool inTenSeconds;
        bool inADay;
    } cases[] = {
        {"; Max-Age=60", HTTPCookieStore::Replaced, true, false},
        {"; max-age=60" + past, HTTPCookieStore::Replaced, true, false},
        {past + "; Max-Age=60", HTTPCookieStore::Replaced, true, false},
        {"; Max-Age=0", HTTPCookieStore::Removed, false, false},
        {"; Max-Age=0" + future, HTTPCookieStore::Removed, false, false},
        {"; Max-Age=-5", HTTPCookieStore::Removed, false, false},
        {"; Max-Age=5", HTTPCookieStore::Replaced, false, false},
        {"; Max-Age=99999999999999999999999", HTTPCookieStore::Replaced, true, true},
        {"; Max-Age=soon" + future, HTTPCookieStore::Replaced, true, true},
        {"; Max-Age=" + future, HTTPCookieStore::Replaced, true, true},
        {"; Max-Age=1.5", HTTPCookieStore::Replaced, true, true},
    };
    for (const auto& c : cases) {
        // The previous case left the clock a day ahead, so it is set back before the cookie is
        // stored.
        _now = utc("2030-06-01 12:00:00");
        HTTPCookieStore store{[this] { return _now; }};
        // A cookie of the same name is held first, so that a deletion shows as Removed and a
        // stored one as Replaced.
        store.Set("sid=old", at("https://h.example/"));
        EXPECT_EQ(store.Set("sid=new" + c.attributes, at("https://h.example/")), c.result) << c.attributes;
        _now = utc("2030-06-01 12:00:10");
        EXPECT_EQ(store.Get(at("https://h.example/")), c.inTenSeconds ? "sid=new" : "") << c.attributes;
        _now = utc("2030-06-02 12:00:00");
        EXPECT_EQ(store.Get(at("https://h.example/")), c.inADay ? "sid=new" : "") << c.attributes;
    }
    // Nothing held: an expired cookie stores nothing.
    EXPECT_EQ(_store.Set("gone=1; Max-Age=0"), HTTPCookieStore::NothingStored);
    // The refused cookie must not be left behind in the list, where an expired one can otherwise
    // remain.
    EXPECT_TRUE(_store.Cookies().empty());
}

}  // namespace
}  // namespace network
