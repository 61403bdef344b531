/*
 * Encodes and decodes percent escapes and cuts or joins the query and fragment parts of a URL's
 * text. Decoding and encoding are not mirror images: DecodeURL takes both "+" and "%20" as a
 * space, while EncodeURL writes a space as an escape. The cutting functions return raw text, so a
 * caller splits it into items before decoding them.
 */
#include "network/url/URLEncoding.h"

#include "network/url/HexDigit.h"

namespace network {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isStreamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the two bytes of an escape the way a stream's hexadecimal number
// extraction would: blanks, an optional sign, then digits. A "0x" prefix with
// no digit after it reads as no number, as the stream has it.
bool readEscape(char first, char second, unsigned char& byte) {
    const char bytes[2] = {first, second};
    std::size_t i = 0;
    while (i < 2 && isStreamSpace(bytes[i])) {
        ++i;
    }
    bool negative = false;
    if (i < 2 && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    // Without this case the "0" would count as a digit and the escape would read as a zero byte.
    // After a blank or a sign only one byte is left, so the prefix can only start at index 0.
    if (i == 0 && bytes[0] == '0' && (bytes[1] == 'x' || bytes[1] == 'X')) {
        return false;
    }
    int value = 0;
    std::size_t digits = 0;
    for (; i < 2 && detail::hexDigitValue(bytes[i]) >= 0; ++i, ++digits) {
        value = value * 16 + detail::hexDigitValue(bytes[i]);
    }
    if (digits == 0) {
        return false;
    }
    // The mask wraps a negative number into a byte: -1 becomes 255.
    byte = static_cast<unsigned char>((negative ? -value : value) & 0xFF);
    return true;
}

}  // namespace

std::string EncodeURL(const std::string& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            encoded.push_back(ch);
        } else {
            detail::appendEscape(encoded, c);
        }
    }
    return encoded;
}

bool DecodeURL(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            unsigned char byte = 0;
            // "%" and its two bytes need three characters from i on; the size test comes first, so
            // readEscape is not given bytes past the end.
            if (text.size() - i < 3 || !readEscape(text[i + 1], text[i + 2], byte)) {
                return false;
            }
            out.push_back(static_cast<char>(byte));
            // The loop's own step passes the "%", and these two pass the escape's bytes.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

void EncodeQueryStringPair(std::ostream& os, const std::string& name, const std::string& value) {
    os << EncodeURL(name);
    if (!value.empty()) {
        os << '=' << EncodeURL(value);
    }
}

void EncodeHTTPGetString(std::ostream& os, std::string path, std::vector<std::pair<std::string, std::string>> query,
                         std::string fragment) {
    os << path;
    for (std::size_t i = 0; i < query.size(); ++i) {
        os << (i == 0 ? '?' : '&');
        EncodeQueryStringPair(os, query[i].first, query[i].second);
    }
    if (!fragment.empty()) {
        os << '#' << fragment;
    }
}

std::string GetQueryStringFromURL(const std::string& text) {
    const std::size_t question = text.find('?');
    if (question == std::string::npos) {
        return {};
    }
    const std::size_t hash = text.find('#', question + 1);
    // For "p?a=1#f" the marks stand at 1 and 5, so 5 - 1 - 1 = 3 characters are taken: "a=1".
    return text.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
}

std::string GetFragmentFromURL(const std::string& text) {
    const std::size_t hash = text.find('#');
    // A "#" at the very end is fine: substr at the text's size returns an empty string.
    return hash == std::string::npos ? std::string() : text.substr(hash + 1);
}

}  // namespace network
