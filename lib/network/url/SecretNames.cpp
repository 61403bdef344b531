#include "network/url/SecretNames.h"

#include <algorithm>
#include <cctype>

namespace network {

bool IsSecretName(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"token", "secret", "pass", "auth", "key", "sig", "cookie"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return lower == "pin" || lower == "code";
}

}  // namespace network
