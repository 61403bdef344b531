/*
 * Searches the lower-cased name for substrings, so "author" matches through "auth", whereas "pin"
 * and "code" must be the whole name: "zipcode" passes.
 */
#include "network/url/SecretNames.h"

#include "common/util/AsciiCase.h"

namespace network {

bool IsSecretName(const std::string& name) {
    const std::string lower = common::util::toLowerAscii(name);
    for (const char* word : {"token", "secret", "pass", "auth", "key", "sig", "cookie"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return lower == "pin" || lower == "code";
}

}  // namespace network
