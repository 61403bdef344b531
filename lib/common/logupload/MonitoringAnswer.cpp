/*
 * Decides whether an address or token may be used for uploads, by plain character checks that keep
 * no state. acceptMonitoringAnswer applies isHostAddress, limited to https with an optional port,
 * and tokenProblem to the two halves of an answer, and lets an empty half pass.
 */
#include "common/logupload/MonitoringAnswer.h"

#include <algorithm>

namespace common {

namespace {

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isPort(const std::string& digits) {
    // The limit of five digits also keeps std::stoul from overflowing. "443" passes, "0443" fails
    // on its leading zero, and "65536" fails the range check below.
    if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::stoul(digits) <= 65535;
}

}  // namespace

// Checked byte by byte: an answer's address comes from outside and may be of
// any length, and the standard library's regular expressions take stack for
// every byte they match.
bool isHostAddress(const std::string& url, std::initializer_list<const char*> schemes, bool port) {
    for (const char* scheme : schemes) {
        const std::string prefix = std::string(scheme) + "://";
        if (url.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::size_t end = url.size();
        if (end > prefix.size() && url[end - 1] == '/') {
            --end;
        }
        std::size_t hostEnd = end;
        if (port) {
            const std::size_t colon = url.find(':', prefix.size());
            if (colon != std::string::npos && colon < end) {
                if (!isPort(url.substr(colon + 1, end - colon - 1))) {
                    return false;
                }
                hostEnd = colon;
            }
        }
        if (hostEnd == prefix.size()) {
            return false;
        }
        return std::all_of(url.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                           url.begin() + static_cast<std::ptrdiff_t>(hostEnd),
                           [](char c) { return isLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
    }
    return false;
}

TokenProblem tokenProblem(const std::string& token) {
    // Length is tested first: 1001 characters give Size whatever they are.
    if (token.size() > kMaxTokenLength) {
        return TokenProblem::Size;
    }
    const bool allowed = !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return isLetterOrDigit(c) || c == '=' || c == '.' || c == '_' || c == '-';
    });
    return allowed ? TokenProblem::None : TokenProblem::Characters;
}

bool acceptMonitoringAnswer(const std::string& url, const std::string& token, std::string* problem) {
    // The problem text is written only on failure, and the address is judged before the token.
    if (!url.empty() && !isHostAddress(url, {"https"}, true)) {
        if (problem != nullptr) {
            *problem = "Monitoring Url (" + url + ") received is not an https address of a host";
        }
        return false;
    }
    if (!token.empty() && tokenProblem(token) != TokenProblem::None) {
        if (problem != nullptr) {
            *problem = "Monitoring Token received has invalid size or characters";
        }
        return false;
    }
    return true;
}

}  // namespace common
