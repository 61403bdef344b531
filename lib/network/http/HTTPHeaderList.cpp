/*
 * Keeps the headers in a vector and finds them by walking it, which preserves order and repeated
 * names at the cost of a linear scan per lookup.
 */
#include "network/http/HTTPHeaderList.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace network {

bool HTTPEqualsIgnoringCase(const std::string& a, const std::string& b) {
    return boost::iequals(a, b);
}

void HTTPHeaderList::Add(std::string name, std::string value) {
    _headers.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaderList::RemoveIf(const std::function<bool(const std::string& name)>& picks) {
    // remove_if only moves the kept headers forward; erase then cuts off the leftover tail.
    _headers.erase(std::remove_if(_headers.begin(), _headers.end(),
                                  [&picks](const Header& header) { return picks(header.first); }),
                   _headers.end());
}

std::string HTTPHeaderList::GetHeader(const std::string& name) const {
    for (const auto& header : _headers) {
        if (HTTPEqualsIgnoringCase(header.first, name)) {
            return header.second;
        }
    }
    // A header with an empty value looks the same as this; GetHeaders tells them apart.
    return {};
}

std::vector<std::string> HTTPHeaderList::GetHeaders(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& header : _headers) {
        if (HTTPEqualsIgnoringCase(header.first, name)) {
            values.push_back(header.second);
        }
    }
    return values;
}

}  // namespace network
