#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace network {

// Equal length and equal characters after upper-casing both in the global
// locale: how header names, the CONNECT method and Set-Cookie are compared.
bool HTTPEqualsIgnoringCase(const std::string& a, const std::string& b);

// The headers of a request or a response in the order added or received.
// A name may occur any number of times; names and values are kept as given.
class HTTPHeaderList {
public:
    using Header = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Header>::const_iterator;

    void Add(std::string name, std::string value);
    // Removes every header whose name the predicate picks; the rest keep
    // their order.
    void RemoveIf(const std::function<bool(const std::string& name)>& picks);

    // The value of the first header of that name (letter case aside); empty
    // when there is none.
    std::string GetHeader(const std::string& name) const;
    // The values of every header of that name, in list order.
    std::vector<std::string> GetHeaders(const std::string& name) const;

    const_iterator begin() const { return _headers.begin(); }
    const_iterator end() const { return _headers.end(); }
    std::size_t size() const { return _headers.size(); }
    bool empty() const { return _headers.empty(); }

private:
    std::vector<Header> _headers;
};

}  // namespace network
