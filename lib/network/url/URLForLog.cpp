#include "network/url/URLForLog.h"

#include "common/logging/ForeignText.h"

#include "network/url/SecretNames.h"
#include "network/url/URLEncoding.h"

#include <algorithm>

namespace network {

namespace {

// "name=value" items separated by "&", each value masked when its name
// looks secret. The name is compared decoded, so "%74oken" is a token too.
std::string maskItems(const std::string& items) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(items.find('&', start), items.size());
        const std::string item = items.substr(start, end - start);
        const std::size_t equals = item.find('=');
        std::string name;
        if (equals != std::string::npos && !DecodeURL(item.substr(0, equals), name)) {
            name = item.substr(0, equals);
        }
        out += equals != std::string::npos && IsSecretName(name) ? item.substr(0, equals + 1) + "***" : item;
        if (end == items.size()) {
            return out;
        }
        out += '&';
        start = end + 1;
    }
}

}  // namespace

std::string URLForLog(const std::string& text) {
    const std::size_t question = text.find('?');
    const std::size_t hash = text.find('#');
    std::string out = text.substr(0, std::min(question, hash));
    if (question < hash) {
        const std::size_t queryEnd = std::min(hash, text.size());
        out += '?' + maskItems(text.substr(question + 1, queryEnd - question - 1));
    }
    if (hash != std::string::npos) {
        out += '#' + maskItems(text.substr(hash + 1));
    }
    // A URL may come from a server (a redirect's Location).
    return common::foreignTextForLog(out);
}

std::string URLForLog(const URL& url) {
    return URLForLog(url.ToURLString());
}

}  // namespace network
