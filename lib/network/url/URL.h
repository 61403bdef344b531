#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace network {

// A URL as the transport carries it. The path and the fragment hold their
// wire form (escapes as written); query names and values are held decoded and
// encoded again whenever the URL is written as text, so a query value is
// encoded exactly once on output. No invariant is kept: callers read and set
// the fields directly.
struct URL {
    using QueryPair = std::pair<std::string, std::string>;

    std::string scheme;
    std::string host;
    // 0: no port given.
    std::uint32_t port = 0;
    std::string path;
    std::vector<QueryPair> query;
    std::string fragment;

    // Lower-cases scheme and host in the global locale.
    void Normalize();
    // 80 for "http" and "ws", 443 for "https" and "wss", when no port is set.
    void SetDefaultPort();
    bool IsDefaultPort() const;
    // Takes path, query and fragment from a relative reference; scheme, host
    // and port stay. No merging: "b" replaces the whole path. Query items
    // without "=" or with an undecodable escape are dropped. Blanks, control
    // bytes and bytes beyond ASCII in path and fragment are percent-encoded
    // (a redirect's "/a b" goes out as "/a%20b").
    void SetRelativeURL(const std::string& relative);

    // "scheme://host:port" (each part when set), then the request target.
    std::string ToURLString() const;
    // The request target: path, "?" and the encoded query, "#" and fragment.
    std::string ToHTTPGetString() const;
    // "host:port", the target of a CONNECT.
    std::string ToHTTPConnectString() const;
};

// Matches the whole text and fills url. On false the elements recognised
// before the point of failure stay filled ("http://host/a b" leaves scheme,
// host and path "/a"); nothing is reset. Query pairs are appended.
bool ParseURL(const std::string& text, URL& url);

}  // namespace network
