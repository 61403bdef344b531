/*
 * Builds the parameter operations on loadStore and saveStore, which the derived class supplies: a
 * read decrypts the whole map, and a change loads it, edits the copy and saves it back.
 */
#include "common/safestore/SafeStore.h"

#include "common/util/ExtractKeys.h"

namespace common {

bool SafeStore::isReadOnly() const {
    return false;
}

std::string SafeStore::getValue(const std::string& key, const std::string& defaultValue) const {
    const auto content = loadStore();
    const auto found = content.find(key);
    // The default stands for an absent key only; a key stored with an empty text gives that text.
    return found == content.end() ? defaultValue : found->second;
}

bool SafeStore::setValue(const std::string& key, const std::string& value) {
    auto content = loadStore();
    content[key] = value;
    return saveStore(content);
}

bool SafeStore::hasValue(const std::string& key) const {
    return loadStore().count(key) != 0;
}

bool SafeStore::removeValue(const std::string& key) {
    auto content = loadStore();
    if (content.erase(key) == 0) {
        return false;
    }
    return saveStore(content);
}

std::set<std::string> SafeStore::getKeys() const {
    return util::extractKeys(loadStore());
}

void SafeStore::clear() {
    saveStore({});
}

}  // namespace common
