#pragma once

#include "network/environment/ISettingsStore.h"

#include <map>
#include <string>

namespace extension {

// Settings in memory for the store's life, one map per domain; secure
// settings are the ordinary ones under the same keys. For one thread.
class NonPersistentStore final : public ISettingsStore {
public:
    std::string LoadSetting(int domain, const std::string& key) override;
    void SaveSetting(int domain, const std::string& key, const std::string& value) override;
    bool HasSecureSetting(int domain, const std::string& key) override;
    std::string LoadSecureSetting(int domain, const std::string& key) override;
    void SaveSecureSetting(int domain, const std::string& key, const std::string& value) override;

    // The value under the key, or the empty string.
    static std::string LoadSetting(const std::map<std::string, std::string>& settings, const std::string& key);

private:
    // Null for a domain other than User and Machine.
    std::map<std::string, std::string>* Settings(int domain);

    std::map<std::string, std::string> _user;
    std::map<std::string, std::string> _machine;
};

}  // namespace extension
