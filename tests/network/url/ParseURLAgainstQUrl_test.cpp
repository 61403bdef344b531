#include "network/url/URL.h"

#include <QUrl>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace network {
namespace {

// Percent escapes decoded where they are well formed; a stray "%" stays. QUrl
// re-encodes a stray "%" as "%25" and decodes escaped unreserved bytes, so
// the two parsers name the same path exactly when these forms agree.
std::string decodedPath(const std::string& path) {
    auto hex = [](char c) {
        const char* digits = "0123456789abcdef";
        const char* at = c == '\0' ? nullptr : std::strchr(digits, std::tolower(static_cast<unsigned char>(c)));
        return at == nullptr ? -1 : static_cast<int>(at - digits);
    };
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2])));
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

// QUrl writes an IPv4 address in another spelling ("2130706433" becomes
// "127.0.0.1"); the resolver reads our spelling as the same address.
bool sameHost(const std::string& ours, const std::string& qt) {
    if (ours == qt) {
        return true;
    }
    in_addr a{};
    in_addr b{};
    return inet_aton(ours.c_str(), &a) != 0 && inet_aton(qt.c_str(), &b) != 0 && a.s_addr == b.s_addr;
}

// The attended service checks the host with ParseURL while Qt opens the URL
// with QUrl: every text we accept must name the host, port and path that
// QUrl reads from it.
TEST(ParseURLAgainstQUrl, EveryAcceptedTextNamesTheHostPortAndPathQUrlReads) {
    const struct {
        std::string text;
        bool weAccept;
    } cases[] = {
        // userinfo
        {"http://user@host/", false},
        {"http://a:b@host/", false},
        {"wss://x.allowed.example:1@elsewhere/", false},
        {"https://allowed.example@evil.example/", false},
        {"http://host/p@q", true},
        // host bytes
        {"http://a_b.c/", false},
        {"http://Host.Example.COM/x", true},
        {"http://host./", true},
        {"http://xn--p1ai.example/", true},
        {"http://host\\@evil/", false},
        {"http://2130706433/", true},
        {"http://0x7f.1/", true},
        {"http://10.0.0.1:81", true},
        // IPv6 literals
        {"http://[::1]:8080/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        // ports
        {"http://host:0/", true},
        {"http://host:1/", true},
        {"http://host:080/", true},
        {"http://host:65535/", true},
        {"http://host:65536/", false},
        {"http://host:4294967296/", false},
        {"http://host:/", false},
        {"http://host:abc/", false},
        {"http://host:8080?x=1", true},
        // percent escapes
        {"http://host/a%20b", true},
        {"http://host/a%zz", true},
        {"http://host/%2e%2e/x", true},
        {"http://host/a%2Fb", true},
        {"http://host/%C3%A9", true},
        {"http://host/p?q=%41%2B+", true},
        {"http://host/p?q=%zz", false},
        {"http://host%41/", false},
        // empty query and fragment
        {"http://host/p?", false},
        {"http://host/p?&", false},
        {"http://host?x", true},
        {"http://host#", true},
        {"http://host/p?a=#f", true},
        // paths
        {"http://host", true},
        {"//host/p", true},
        {"http://host/!$&'()*+,;=:@~", true},
        {"http://host/a b", false},
    };
    for (const auto& c : cases) {
        URL ours;
        const bool accepted = ParseURL(c.text, ours);
        EXPECT_EQ(accepted, c.weAccept) << c.text;
        if (!accepted) {
            continue;
        }
        ours.Normalize();
        const QUrl qt(QString::fromStdString(c.text));
        ASSERT_TRUE(qt.isValid()) << c.text;
        EXPECT_TRUE(sameHost(ours.host, qt.host(QUrl::FullyEncoded).toStdString()))
            << c.text << ": " << ours.host << " vs " << qt.host(QUrl::FullyEncoded).toStdString();
        // Both read "no port" as 0 here; an explicit ":0" is 0 for both.
        EXPECT_EQ(static_cast<int>(ours.port), qt.port(0)) << c.text;
        EXPECT_EQ(decodedPath(ours.path), qt.path(QUrl::FullyDecoded).toStdString()) << c.text;
    }
}

}  // namespace
}  // namespace network
