#pragma once

#include "common/params/IParams.h"

#include <map>
#include <string>
#include <vector>

namespace common {

// Values that belong to the machine: "HostId", the machine identifier that
// keys the secure store. Keys are matched without regard to case, like the
// command line's. Read-only in the stack.
class ComputerParams final : public IParams {
public:
    ComputerParams();

    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    // Stores under the lower-cased key; the stack never writes here, since the
    // layer is read-only.
    bool setValue(const std::string& key, const std::string& value) override;
    bool hasValue(const std::string& key) const override;
    bool removeValue(const std::string& key) override;
    // Always the one key "HostId".
    std::set<std::string> getKeys() const override;

    // The MD5 digest of the platform serial number in 32 lower-case
    // hexadecimal digits; the digest of nothing when there is no serial
    // number. The same on every start of every role on one machine, and
    // key material of the secure store, so it must never change.
    static std::string getEncryptionHostId();
    // The user's first preferred language, lower-cased, when the user
    // interface is translated into it ("pt-br"); else its first two letters
    // when those are approved ("fr" for fr-CA); else "en".
    static std::string getCurrentLocale();
    // Exact comparison with the approved languages.
    static bool isLanguageApproved(const std::string& language);

private:
    static const std::vector<std::string>& approvedLanguages();

    std::map<std::string, std::string> _values;
};

}  // namespace common
