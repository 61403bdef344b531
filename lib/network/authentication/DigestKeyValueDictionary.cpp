/*
 * Scans a challenge from left to right with one position. Each pass of the loop reads one key,
 * then decides by the next equals sign, comma or quote where its value ends, and either moves past
 * a comma or stops, so malformed input cannot keep it running.
 */
#include "network/authentication/DigestKeyValueDictionary.h"

namespace network {

namespace {

constexpr const char* kBlanks = " \t\n\v\f\r";
// Skipped before a key.
constexpr const char* kSeparatorBlanks = " \t\n\r";

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::map<std::string, std::string> DigestKeyValueDictionary::ParseString(const std::string& text) {
    std::map<std::string, std::string> pairs;
    const auto add = [&pairs](const std::string& key, std::string value) {
        const std::string name = trim(key);
        if (!name.empty()) {
            pairs.emplace(name, std::move(value));
        }
    };
    std::size_t position = 0;
    while (position < text.size()) {
        position = text.find_first_not_of(kSeparatorBlanks, position);
        // With nothing but blanks left the position is npos, and the branch below ends the loop
        // without adding a key.
        const std::size_t mark = position == std::string::npos ? std::string::npos : text.find_first_of("=,", position);
        if (mark == std::string::npos) {
            if (position != std::string::npos) {
                add(text.substr(position), {});
            }
            break;
        }
        const std::string key = text.substr(position, mark - position);
        if (text[mark] == ',') {
            add(key, {});
            position = mark + 1;
            continue;
        }
        // Whichever comes first decides: in nonce=abc, qop="auth" the comma ends abc, while in
        // realm="a, b" the quote comes first and the comma stays in the value.
        const std::size_t next = text.find_first_of("\",", mark + 1);
        if (next == std::string::npos) {
            add(key, trim(text.substr(mark + 1)));
            break;
        }
        if (text[next] == ',') {
            add(key, trim(text.substr(mark + 1, next - mark - 1)));
            position = next + 1;
            continue;
        }
        const std::size_t closing = text.find('"', next + 1);
        if (closing == std::string::npos) {
            // No closing quote: the rest of the text is the value, blanks included.
            add(key, text.substr(next + 1));
            break;
        }
        add(key, text.substr(next + 1, closing - next - 1));
        // Whatever stands between the closing quote and the next comma is skipped.
        const std::size_t comma = text.find(',', closing + 1);
        if (comma == std::string::npos) {
            break;
        }
        position = comma + 1;
    }
    return pairs;
}

}  // namespace network
