/*
 * Writes a text file in one go; binary mode keeps the bytes as given, and truncation leaves no
 * tail of longer old content.
 */
#include "common/util/TextFile.h"

#include <fstream>

namespace common::util {

bool saveContentToFile(const std::string& path, const std::string& content) {
    if (path.empty()) {
        return false;
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file << content << '\n';
    file.flush();
    return true;
}

}  // namespace common::util
