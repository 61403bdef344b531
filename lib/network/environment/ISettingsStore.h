#pragma once

#include <string>

namespace extension {

// Settings of the network layer by domain and key. Secure and ordinary
// settings of a store may share their storage.
class ISettingsStore {
public:
    enum Domain : int {
        User = 0,
        Machine = 1,
    };

    // The empty string for a key never saved or an unknown domain.
    virtual std::string LoadSetting(int domain, const std::string& key) = 0;
    // An unknown domain stores nothing.
    virtual void SaveSetting(int domain, const std::string& key, const std::string& value) = 0;
    // Whether the setting has a non-empty value.
    virtual bool HasSecureSetting(int domain, const std::string& key) = 0;
    virtual std::string LoadSecureSetting(int domain, const std::string& key) = 0;
    virtual void SaveSecureSetting(int domain, const std::string& key, const std::string& value) = 0;
    virtual ~ISettingsStore() = default;
};

}  // namespace extension
