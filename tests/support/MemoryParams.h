#pragma once

#include "common/params/IParams.h"

#include <map>
#include <set>
#include <string>

namespace testsupport {

// A writable parameter source in memory. Every read answers from what it
// holds at that moment, as a parameter file's layer answers from the file as
// it is: a test that changes `values` plays another process writing the file.
class MemoryParams final : public common::IParams {
public:
    MemoryParams() = default;
    explicit MemoryParams(std::map<std::string, std::string> values) : values(std::move(values)) {}

    bool isReadOnly() const override { return false; }
    std::string getValue(const std::string& key, const std::string& defaultValue) const override {
        const auto found = values.find(key);
        return found == values.end() ? defaultValue : found->second;
    }
    bool setValue(const std::string& key, const std::string& value) override {
        values[key] = value;
        return true;
    }
    bool hasValue(const std::string& key) const override { return !getValue(key, "").empty(); }
    bool removeValue(const std::string& key) override { return values.erase(key) != 0; }
    std::set<std::string> getKeys() const override {
        std::set<std::string> keys;
        for (const auto& entry : values) {
            keys.insert(entry.first);
        }
        return keys;
    }

    std::map<std::string, std::string> values;
};

}  // namespace testsupport
