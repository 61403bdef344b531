#include "backendconnection/DownloadFileName.h"

#include <algorithm>

namespace common {

std::optional<std::string> filenameParameter(const std::string& contentDisposition) {
    static const std::string key = "filename=";
    const std::size_t found = contentDisposition.find(key);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    return contentDisposition.substr(found + key.size());
}

std::string unquotedFileName(const std::string& value) {
    // Only a quoted string has a form to undo: any other text is the name, a
    // semicolon or blank in it too.
    if (value.empty() || value.front() != '"') {
        return value;
    }
    std::string name;
    for (std::size_t at = 1; at < value.size(); ++at) {
        if (value[at] == '"') {
            return name;
        }
        if (value[at] == '\\' && at + 1 < value.size()) {
            ++at;
        }
        name.push_back(value[at]);
    }
    // No closing quote: not a quoted string, so the text is taken as it came.
    return value;
}

std::string safeFileName(const std::string& serverName) {
    // A name with a path in it is refused whole, not cut down to its last
    // part: the server named some other file than one of this folder.
    if (serverName.find('/') != std::string::npos) {
        return std::string();
    }
    const std::string& name = serverName;
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (name.empty() || name == "." || name == ".." || control) {
        return std::string();
    }
    return name;
}

}  // namespace common
