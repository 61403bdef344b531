/*
 * Keeps settings in two in-memory maps, with each load and save by domain picking its map through
 * Settings. The secure methods forward to the ordinary ones, so a value saved either way is read
 * back by both.
 */
#include "network/environment/NonPersistentStore.h"

namespace extension {

// The domain arrives as a plain int, so values outside the enum are possible; callers must test
// for null before using the map.
std::map<std::string, std::string>* NonPersistentStore::Settings(int domain) {
    switch (domain) {
        case User:
            return &_user;
        case Machine:
            return &_machine;
        default:
            return nullptr;
    }
}

std::string NonPersistentStore::LoadSetting(const std::map<std::string, std::string>& settings,
                                            const std::string& key) {
    // find, unlike operator[], adds no entry for a key that is only asked about.
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
}

std::string NonPersistentStore::LoadSetting(int domain, const std::string& key) {
    const auto* settings = Settings(domain);
    return settings == nullptr ? std::string() : LoadSetting(*settings, key);
}

void NonPersistentStore::SaveSetting(int domain, const std::string& key, const std::string& value) {
    if (auto* settings = Settings(domain)) {
        (*settings)[key] = value;
    }
}

bool NonPersistentStore::HasSecureSetting(int domain, const std::string& key) {
    // A key saved with an empty value therefore counts as not set, just like one never saved.
    return !LoadSecureSetting(domain, key).empty();
}

std::string NonPersistentStore::LoadSecureSetting(int domain, const std::string& key) {
    return LoadSetting(domain, key);
}

void NonPersistentStore::SaveSecureSetting(int domain, const std::string& key, const std::string& value) {
    SaveSetting(domain, key, value);
}

}  // namespace extension
