/*
 * Copies the keys in map order; hinting at the end keeps each insertion cheap.
 */
#include "common/util/ExtractKeys.h"

namespace common::util {

std::set<std::string> extractKeys(const std::map<std::string, std::string>& map) {
    std::set<std::string> keys;
    for (const auto& entry : map) {
        keys.insert(keys.end(), entry.first);
    }
    return keys;
}

}  // namespace common::util
