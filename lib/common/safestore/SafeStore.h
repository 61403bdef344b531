#pragma once

#include "common/safestore/ISafeStore.h"

namespace common {

// The parameter operations of a secure store, each one a whole load or a
// whole load and save of the content.
class SafeStore : public ISafeStore {
public:
    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    bool setValue(const std::string& key, const std::string& value) override;
    bool hasValue(const std::string& key) const override;
    // False, with nothing written, when the key is absent.
    bool removeValue(const std::string& key) override;
    std::set<std::string> getKeys() const override;
    void clear() override;
};

}  // namespace common
