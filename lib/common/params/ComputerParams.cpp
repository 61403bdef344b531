/*
 * Computes the machine identifier once, in the constructor, and answers lookups from a map with
 * lower-cased keys; its static functions choose the interface language from the system's
 * preference list and need no object.
 */
#include "common/params/ComputerParams.h"

#include "common/cryptography/Hash.h"
#include "common/params/CommandLineParams.h"
#include "common/util/Hex.h"
#include "macos/PlatformSerial.h"
#include "macos/PreferredLanguages.h"

#include <algorithm>

namespace common {

ComputerParams::ComputerParams() {
    setValue("HostId", getEncryptionHostId());
}

bool ComputerParams::isReadOnly() const {
    return true;
}

std::string ComputerParams::getValue(const std::string& key, const std::string& defaultValue) const {
    const auto found = _values.find(caseFreeKey(key));
    return found == _values.end() ? defaultValue : found->second;
}

bool ComputerParams::setValue(const std::string& key, const std::string& value) {
    // Other keys can be stored and read back here, yet getKeys does not report them.
    _values[caseFreeKey(key)] = value;
    return true;
}

bool ComputerParams::hasValue(const std::string& key) const {
    return _values.count(caseFreeKey(key)) != 0;
}

bool ComputerParams::removeValue(const std::string&) {
    return false;
}

std::set<std::string> ComputerParams::getKeys() const {
    return {"HostId"};
}

std::string ComputerParams::getEncryptionHostId() {
    const std::string serial = macos::platformSerialNumber();
    const auto digest = cryptography::Hash<cryptography::MD5>::ToByteBuffer(serial.data(), serial.size());
    return util::toHex(std::vector<std::uint8_t>(digest.begin(), digest.end()));
}

const std::vector<std::string>& ComputerParams::approvedLanguages() {
    // The entries must be lower case, because getCurrentLocale lower-cases the language before the
    // exact comparison.
    static const std::vector<std::string> languages = {"en", "fr", "es", "de", "it", "pt-br"};
    return languages;
}

bool ComputerParams::isLanguageApproved(const std::string& language) {
    const auto& approved = approvedLanguages();
    return std::find(approved.begin(), approved.end(), language) != approved.end();
}

std::string ComputerParams::getCurrentLocale() {
    const std::vector<std::string> preferred = macos::preferredLanguages();
    if (preferred.empty()) {
        return "en";
    }
    // Only the first preference counts: with "nl" before "fr" the result is "en".
    const std::string language = caseFreeKey(preferred.front());
    if (isLanguageApproved(language)) {
        return language;
    }
    // "fr-ca" is cut to "fr" and approved; "pt-pt" is cut to "pt", which is not in the list, so
    // the result is "en".
    const std::string prefix = language.substr(0, 2);
    return isLanguageApproved(prefix) ? prefix : "en";
}

}  // namespace common
