/*
 * Resolves a reference by building the absolute text and handing it to ParseURL, so a joined URL
 * passes the same checks as one given whole. A reference with its own scheme or a leading "//" is
 * parsed as it stands; any other is joined to base's scheme, host and port, with its path merged
 * and cleared of dot segments. The result is built in a local URL and moved into resolved only on
 * success, so a failed call leaves resolved untouched, and resolved may be the same object as
 * base.
 */
#include "network/url/ResolveURL.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace network {

namespace {

// "scheme:" before any "/", "?" or "#".
bool startsWithScheme(const std::string& reference) {
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0]))) {
        return false;
    }
    for (const char c : reference) {
        if (c == ':') {
            return true;
        }
        // A byte no scheme can hold ends the search: "a/b:c" stops at the slash and counts as a
        // relative path.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

// The dot segments of a path removed, as the standard's algorithm does.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    bool trailingSlash = false;
    // The bound is inclusive so that a closing "/" yields one last empty segment: "/a/" gives "a"
    // and "", which join back to "/a/".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        trailingSlash = end == path.size() && (segment == "." || segment == "..");
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        out += (i == 0 ? "" : "/") + segments[i];
    }
    // A final dot segment names a folder: "/a/b/.." leaves "/a" here and becomes "/a/".
    if (trailingSlash && (out.empty() || out.back() != '/')) {
        out += '/';
    }
    return out;
}

// A relative path joined to base's folder (everything up to its last "/").
std::string mergePaths(const URL& base, const std::string& relative) {
    if (base.path.empty()) {
        return "/" + relative;
    }
    const std::size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? relative : base.path.substr(0, slash + 1) + relative;
}

}  // namespace

bool ResolveURLReference(const URL& base, const std::string& reference, URL& resolved) {
    if (reference.empty()) {
        return false;
    }
    URL target;
    if (reference.compare(0, 2, "//") == 0 || startsWithScheme(reference)) {
        if (!ParseURL(reference, target)) {
            return false;
        }
        if (target.scheme.empty()) {
            target.scheme = base.scheme;
        }
        resolved = std::move(target);
        return true;
    }

    const std::size_t pathEnd = std::min(reference.find_first_of("?#"), reference.size());
    const std::string path = reference.substr(0, pathEnd);
    const std::size_t hash = reference.find('#');
    const bool hasQuery = pathEnd < reference.size() && reference[pathEnd] == '?';

    URL head;
    head.path = path.empty() ? base.path : removeDotSegments(path[0] == '/' ? path : mergePaths(base, path));
    // "#f" alone keeps base's query, while "?q" replaces it.
    if (path.empty() && !hasQuery) {
        head.query = base.query;
    }
    std::string text = (base.scheme.empty() ? "" : base.scheme + ":") + "//" + base.host +
                       (base.port != 0 ? ":" + std::to_string(base.port) : "") + head.ToHTTPGetString();
    // The query goes in as written, not decoded and encoded again; head.query is empty here, so no
    // second "?" arises.
    if (hasQuery) {
        text += reference.substr(pathEnd, std::min(hash, reference.size()) - pathEnd);
    }
    if (hash != std::string::npos) {
        text += reference.substr(hash);
    }
    if (!ParseURL(text, target)) {
        return false;
    }
    resolved = std::move(target);
    return true;
}

}  // namespace network
