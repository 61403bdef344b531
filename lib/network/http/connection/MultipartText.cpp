/*
 * Finds the boundary in a Content-Type value and measures how much of a delimiter a piece of data
 * ends with. The parsing helpers move one shared position forward, so the parameter loop looks for
 * the next semicolon only behind the value just read, and one inside quotes separates nothing.
 */
#include "network/http/connection/MultipartText.h"

#include "network/http/HTTPHeaderList.h"

namespace network {

namespace {

constexpr std::size_t kLongestBoundary = 70;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

void skipBlanks(const std::string& text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
}

// A parameter value from at: a quoted string or a token.
std::string valueAt(const std::string& text, std::size_t& at) {
    std::string value;
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' && at + 1 < text.size()) {
                ++at;
            }
            value += text[at];
        }
        // Steps over the closing quote; with none, the position ends one past the text's size,
        // where the caller's next search finds nothing and its loop stops.
        ++at;
        return value;
    }
    for (; at < text.size() && text[at] != ';' && !isBlank(text[at]); ++at) {
        value += text[at];
    }
    return value;
}

}  // namespace

std::optional<std::string> MultipartBoundary(const std::string& contentType) {
    // Without a semicolon this is npos, which skips the loop.
    std::size_t at = contentType.find(';');
    while (at < contentType.size()) {
        ++at;
        skipBlanks(contentType, at);
        const std::size_t equals = contentType.find('=', at);
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        std::string name = contentType.substr(at, equals - at);
        while (!name.empty() && isBlank(name.back())) {
            name.pop_back();
        }
        at = equals + 1;
        skipBlanks(contentType, at);
        std::string value = valueAt(contentType, at);
        if (HTTPEqualsIgnoringCase(name, "boundary")) {
            if (value.empty() || value.size() > kLongestBoundary) {
                return std::nullopt;
            }
            return value;
        }
        at = contentType.find(';', at);
    }
    return std::nullopt;
}

std::size_t DelimiterStartAtEnd(std::string_view data, std::string_view delimiter) {
    const std::size_t longest = std::min(data.size(), delimiter.empty() ? 0 : delimiter.size() - 1);
    // Longest first, since a shorter match would release bytes that may begin the delimiter: for
    // data "abc--" and delimiter "--b" the answer is 2, not 1.
    for (std::size_t length = longest; length > 0; --length) {
        if (data.substr(data.size() - length) == delimiter.substr(0, length)) {
            return length;
        }
    }
    return 0;
}

}  // namespace network
