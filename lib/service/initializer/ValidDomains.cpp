#include "service/initializer/ValidDomains.h"

namespace quillon::service {

const std::vector<std::string>& validDomains() {
    static const std::vector<std::string> domains = {
#include "ValidDomainList.inc"
    };
    return domains;
}

bool stringEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isBackendHost(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    for (const std::string& domain : validDomains()) {
        // Every entry begins with its dot, so a match leaves a label in front.
        if (stringEndsWith(host, domain)) {
            return true;
        }
    }
    return false;
}

}  // namespace quillon::service
