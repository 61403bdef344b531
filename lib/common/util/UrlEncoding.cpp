/*
 * Percent-encodes bytes by way of their upper-case hex text; the component form keeps unreserved
 * characters and sends the others singly through encodeUrl.
 */
#include "common/util/UrlEncoding.h"

#include "common/util/Hex.h"

namespace common::util {

std::string encodeUrl(const std::string& text) {
    const std::string hex = conversion::StringToHex(text, true);
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        encoded.push_back('%');
        encoded.append(hex, i, 2);
    }
    return encoded;
}

std::string encodeUrlComponent(const std::string& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Explicit ranges keep the test independent of the locale. Bytes of 0x80 and above match
        // none, so a two-byte UTF-8 letter becomes two escapes, "é" giving "%C3%A9".
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        encoded += unreserved ? std::string(1, c) : encodeUrl(std::string(1, c));
    }
    return encoded;
}

}  // namespace common::util
