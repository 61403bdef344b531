#pragma once

#include "common/params/IParams.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace common {

// The options of the process's command line: every "-name value" and every
// bare "-name" (meaning "1") is a parameter. Keys are looked up without regard
// to case, so -WorkFolder is found as WorkFolder or workfolder; getKeys
// reports each key as it was spelt (the later spelling when it was given
// twice), so that what the command line hands on to a parameter file keeps
// the name its readers use. Read-only in the stack, but a key can be removed
// for the rest of the process's life.
class CommandLineParams final : public IParams {
public:
    // The whole argument vector, the program path first.
    explicit CommandLineParams(const std::vector<std::string>& arguments);

    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    bool setValue(const std::string& key, const std::string& value) override;
    bool hasValue(const std::string& key) const override;
    // True whether or not the key was there.
    bool removeValue(const std::string& key) override;
    std::set<std::string> getKeys() const override;

private:
    struct Option {
        std::string spelling;
        std::string value;
    };
    // By the case-free form of the key.
    std::map<std::string, Option> _options;
};

// The lower-case form of a key in the layers that ignore case (ASCII letters
// only, byte by byte).
std::string caseFreeKey(const std::string& key);

}  // namespace common
