/*
 * Control bytes are removed before anything else, so the quoted form and the percent-encoded form
 * are both built from the same cleaned name.
 */
#include "network/http/connection/ContentDisposition.h"

#include "network/url/URLEncoding.h"

#include <algorithm>

namespace network {

namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string AttachmentDisposition(const std::string& fileName) {
    std::string name = fileName;
    name.erase(std::remove_if(name.begin(), name.end(), isControl), name.end());
    std::string quoted;
    // The escapes go into a separate string: a"b is quoted as a\"b, while the extended form below
    // encodes the name without backslashes added.
    for (const char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    std::string value = "attachment; filename=\"" + quoted + "\"";
    const bool beyondAscii =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (beyondAscii) {
        value += "; filename*=UTF-8''" + EncodeURL(name);
    }
    return value;
}

}  // namespace network
