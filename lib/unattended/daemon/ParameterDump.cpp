#include "unattended/daemon/ParameterDump.h"

#include "common/logging/ForeignText.h"
#include "common/params/IParams.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <array>

namespace quillon::unattended {

bool isSecretParameter(const std::string& key) {
    // The host id is the secure store's pass phrase.
    static const std::array<const char*, 2> kNamed = {"hostid", "monitoringtoken"};
    static const std::array<const char*, 6> kWords = {"token", "password", "passwd", "pin", "salt", "encrypted"};
    return std::any_of(kNamed.begin(), kNamed.end(),
                       [&](const char* secret) { return boost::algorithm::iequals(key, secret); }) ||
           std::any_of(kWords.begin(), kWords.end(),
                       [&](const char* word) { return boost::algorithm::icontains(key, word); });
}

std::string maskedParameterDump(const common::IParams& params) {
    std::string text;
    for (const std::string& key : params.getKeys()) {
        // Values may come from the backend (a device name): shown as foreign
        // text, so that none starts a line of its own.
        const std::string value = isSecretParameter(key) ? std::string("***") : params.getValue(key, "");
        text += common::foreignTextForLog(key) + ": " + common::foreignTextForLog(value) + "\n";
    }
    return text;
}

}  // namespace quillon::unattended
