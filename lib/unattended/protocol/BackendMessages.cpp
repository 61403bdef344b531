#include "unattended/protocol/BackendMessages.h"

#include <cctype>

namespace quillon::unattended {

void DownloadApplet::clear() {
    DownloadUrl.clear();
    GetBinariesUrl.reset();
    GetParamsUrl.reset();
    Version.reset();
    Forced.reset();
}

bool DownloadApplet::isForced() const {
    if (!Forced) {
        return false;
    }
    // Read as strtol reads it, but without its overflow: a leading integer
    // is not 0 exactly when one of its digits is not.
    const std::string& text = *Forced;
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
        if (text[at] != '0') {
            return true;
        }
    }
    return false;
}

}  // namespace quillon::unattended
